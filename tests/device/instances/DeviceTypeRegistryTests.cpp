/*
 * Checks how a registry turns a list of type ids into trees and pairs of device and UI instances,
 * and what activating a type does afterwards. The fixture gives the registry one factory for each
 * half of a pair, and the instances they make add the operations called on them to one shared
 * list. The tests compare that list as a whole, so order, omissions and extra calls all count, and
 * clear it before a step that is to be seen alone. Whatever the registry creates is read back from
 * the persistent and run-time root trees.
 */
#include "InstanceFixture.h"

#include "device/instances/DeviceType.h"

using namespace instances_test;

namespace
{
    class DeviceTypeRegistryTest : public InstanceTest
    {
    protected:
        /** A registry whose "PelundType" instance records its operations; the UI factory gives a
            test UI instance when withUi is set. */
        void initialise (std::vector<juce::Identifier> typeIds, bool withUi)
        {
            // Answers null for every id but one, which is how a test gets a type that is listed
            // but has no device instance.
            registry = std::make_unique<DeviceTypeRegistry> ([this] (const juce::Identifier& typeId, DeviceInstance::CommOptionsSource source)
                                                             -> std::unique_ptr<DeviceInstance>
            {
                if (typeId != DeviceTypeRegistry::pelundTypeId)
                    return {};

                return std::make_unique<RecordingPelundInstance> (std::move (source), calls, nullptr);
            });

            registry->initialise (persistentRoot, runtimeRoot, typeIds,
                                  [this] (UiInstance* ui) { activated.push_back (ui); },
                                  [this, withUi] (const juce::Identifier& typeId) -> std::unique_ptr<UiInstance>
                                  {
                                      if (! withUi)
                                          return {};
                                      return std::make_unique<TestUiInstance> (typeId, calls);
                                  },
                                  [] { return idleLinkOptions(); });
        }

        void TearDown() override
        {
            // The base TearDown runs before the fixture's members are destroyed, so the registry
            // and its instances have to go here, ahead of it.
            registry.reset();
            InstanceTest::TearDown();
        }

        juce::StringArray calls;
        // Not owned: the pointers stay valid only while the registry keeps its pairs.
        std::vector<UiInstance*> activated;
        std::unique_ptr<DeviceTypeRegistry> registry;
    };

    // What initialise alone causes for a type with a UI instance; without one the last entry is
    // missing.
    const juce::StringArray registrationOrder { "initialise", "attachAppProperties", "createComm",
                                                "startFirmwareUpdateCheck", "createMediaManagers" };
}

TEST_F (DeviceTypeRegistryTest, PelundTypeGivesOneTypeAndOnePairWithItsOperationsInOrder)
{
    initialise ({ DeviceTypeRegistry::pelundTypeId }, true);

    ASSERT_EQ (runtimeRoot.getNumChildren(), 2);   // the type list, and the type's run-time tree
    const auto list = runtimeRoot.getChildWithName ("DeviceTypeList");
    ASSERT_EQ (list.getNumChildren(), 1);
    EXPECT_TRUE (isDeviceTypeTree (list.getChild (0)));
    EXPECT_EQ (list.getChild (0)["Name"].toString(), "PelundType");
    ASSERT_EQ (registry->getInstances().size(), 1u);
    EXPECT_TRUE (registry->getActiveInstances().empty());

    EXPECT_EQ (calls, registrationOrder);
    EXPECT_TRUE (persistentRoot.getChildWithName ("PelundType").isValid());
    EXPECT_TRUE (runtimeRoot.getChildWithName ("PelundType").getChildWithName ("CommProperties").isValid());
    EXPECT_TRUE (activated.empty());

    calls.clear();
    registry->activateDeviceType (DeviceTypeRegistry::pelundTypeId);

    EXPECT_EQ (calls, juce::StringArray ({ "enable", "ui.attach" }));
    ASSERT_EQ (activated.size(), 1u);
    auto& pair = *registry->getInstances().front();
    EXPECT_EQ (activated.front(), pair.uiInstance.get());
    EXPECT_EQ (registry->getActiveInstances(), std::vector<DeviceInstancePair*> { &pair });
    EXPECT_EQ (registry->getActiveDeviceTypeId(), DeviceTypeRegistry::pelundTypeId);
    EXPECT_TRUE (static_cast<bool> (runtimeRoot.getChildWithName ("PelundType").getChildWithName ("CommProperties")["enabled"]));

    // The UI instance found the trees the device instance made.
    EXPECT_EQ (pair.uiInstance->getPersistentTree(), persistentRoot.getChildWithName ("PelundType"));
    EXPECT_EQ (pair.uiInstance->getRuntimeTree(), runtimeRoot.getChildWithName ("PelundType"));

    // Activating again runs no registration operation a second time.
    calls.clear();
    registry->activateDeviceType (DeviceTypeRegistry::pelundTypeId);
    EXPECT_EQ (calls, juce::StringArray ({ "enable", "ui.attach" }));
    // The type was active already; a second activation must not enter its pair twice.
    EXPECT_EQ (registry->getActiveInstances().size(), 1u);
}

TEST_F (DeviceTypeRegistryTest, AnIdWithoutAPairChangesNothing)
{
    initialise ({ DeviceTypeRegistry::pelundTypeId }, true);
    registry->activateDeviceType (DeviceTypeRegistry::pelundTypeId);
    const auto activeBefore = registry->getActiveInstances();
    // A deep copy is needed here: a plain juce::ValueTree copy shares its data, and the later
    // comparison would compare the tree with itself.
    const auto runtimeBefore = runtimeRoot.createCopy();
    calls.clear();
    activated.clear();

    // A type the default registry can make, but which was not in the list given to initialise; the
    // next id is in neither. Both have to be ignored alike, leaving the earlier type active.
    registry->activateDeviceType (DeviceTypeRegistry::kiruTypeId);
    registry->activateDeviceType ("NoSuchType");

    EXPECT_TRUE (calls.isEmpty());
    EXPECT_TRUE (activated.empty());
    EXPECT_EQ (registry->getActiveInstances(), activeBefore);
    EXPECT_TRUE (runtimeRoot.isEquivalentTo (runtimeBefore));
}

TEST_F (DeviceTypeRegistryTest, ATypeWithoutAUiInstanceGetsNoMediaManagersYetBecomesActive)
{
    initialise ({ DeviceTypeRegistry::pelundTypeId }, false);

    ASSERT_EQ (registry->getInstances().size(), 1u);
    EXPECT_EQ (registry->getInstances().front()->uiInstance, nullptr);
    juce::StringArray withoutMedia (registrationOrder);
    withoutMedia.removeString ("createMediaManagers");
    EXPECT_EQ (calls, withoutMedia);

    // Nothing was unpacked, no folder made or watched.
    const auto publicCommon = overrides.publicDocuments.getChildFile ("Veltrano/Common");
    EXPECT_FALSE (publicCommon.exists());
    EXPECT_FALSE (overrides.documents.getChildFile ("Veltrano/Common").exists());
    // The managers are asked for through the concrete class; both stay null because
    // createMediaManagers was not called.
    auto* device = dynamic_cast<PelundDeviceInstance*> (registry->getInstances().front()->deviceInstance.get());
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getSongManager(), nullptr);
    EXPECT_EQ (device->getSampleManager(), nullptr);

    calls.clear();
    registry->activateDeviceType (DeviceTypeRegistry::pelundTypeId);
    // With no UI half there is nothing to attach or to hand to the activation callback, yet the
    // device half is enabled.
    EXPECT_EQ (calls, juce::StringArray ("enable"));
    EXPECT_TRUE (activated.empty());
    EXPECT_EQ (registry->getActiveDeviceTypeId(), DeviceTypeRegistry::pelundTypeId);
}

TEST_F (DeviceTypeRegistryTest, ATypeWithoutADeviceInstanceMakesNoPair)
{
    test::ScopedLogCapture log;
    // The id without a device instance comes first, so the test also shows that a failed creation
    // does not stop the types after it. The type list gets two entries, the instances one.
    initialise ({ "OtherType", DeviceTypeRegistry::pelundTypeId }, true);

    const auto list = runtimeRoot.getChildWithName ("DeviceTypeList");
    ASSERT_EQ (list.getNumChildren(), 2);
    EXPECT_EQ (list.getChild (0)["Name"].toString(), "OtherType");
    ASSERT_EQ (registry->getInstances().size(), 1u);
    EXPECT_EQ (registry->getInstances().front()->deviceInstance->getTypeId(), DeviceTypeRegistry::pelundTypeId);
    EXPECT_TRUE (log.contains ("Instantiating UI and Device Instances for: OtherType"));
    EXPECT_TRUE (log.contains ("Instantiating UI and Device Instances for: PelundType"));
}

TEST_F (DeviceTypeRegistryTest, TheDefaultRegistryMakesTheInstanceOfEachKnownType)
{
    // The pelund flag tells whether the made object must be a PelundDeviceInstance; for the other
    // type the cast has to give null.
    struct Case { juce::Identifier typeId; bool pelund; };
    for (const auto& c : { Case { DeviceTypeRegistry::kiruTypeId, false }, Case { DeviceTypeRegistry::pelundTypeId, true } })
    {
        SCOPED_TRACE (c.typeId.toString());
        auto made = DeviceTypeRegistry::makeDeviceInstance (c.typeId, {});
        ASSERT_NE (made, nullptr);
        EXPECT_EQ (made->getTypeId(), c.typeId);
        EXPECT_EQ (dynamic_cast<PelundDeviceInstance*> (made.get()) != nullptr, c.pelund);
    }

    EXPECT_EQ (DeviceTypeRegistry::makeDeviceInstance ("OtherType", {}), nullptr);
}

TEST_F (DeviceTypeRegistryTest, TheFirstViewFollowsTheWelcomeScreenFlag)
{
    initialise ({ DeviceTypeRegistry::pelundTypeId }, true);
    registry->activateDeviceType (DeviceTypeRegistry::pelundTypeId);
    auto& ui = *activated.at (0);

    KiruAppProperties appProperties;
    // Attaches to the tree the UI instance has as its persistent tree, so a flag set through this
    // wrapper is what the UI instance reads.
    appProperties.attachExisting (persistentRoot.getChildWithName ("PelundType"));
    ASSERT_TRUE (appProperties.isBound());

    struct Case { bool welcomeActive; const char* view; };
    // Going back to true at the end shows that the name is worked out from the flag at each call,
    // not fixed by the first one.
    for (const auto& c : { Case { true, "PowerOnView" }, Case { false, "Slider" }, Case { true, "PowerOnView" } })
    {
        appProperties.setWelcomeScreenActive (c.welcomeActive);
        EXPECT_EQ (ui.getInitialViewName(), c.view);
    }
}
