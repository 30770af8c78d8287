/*
 * Turns a list of type ids into child trees, then reads the names back from those trees to build
 * the pairs. The vector of pairs owns them, while the active list only points into it, so pairs
 * must outlive their entry there. The two root trees and the link options are kept as members at
 * start-up because pair creation and activation both draw on them later. Activation is a separate
 * step that finds a pair by the id its device instance reports.
 */
#include "device/instances/DeviceTypeRegistry.h"

#include "device/instances/DeviceType.h"
#include "device/instances/KiruDeviceInstance.h"
#include "device/instances/PelundDeviceInstance.h"
#include "shell/ValueTreeHelpers.h"
#include "shell/VeltLogger.h"

DeviceTypeRegistry::DeviceTypeRegistry()
    : DeviceTypeRegistry (&DeviceTypeRegistry::makeDeviceInstance)
{
}

DeviceTypeRegistry::DeviceTypeRegistry (DeviceInstanceFactory factory)
    : deviceInstanceFactory (std::move (factory))
{
}

DeviceTypeRegistry::~DeviceTypeRegistry()
{
    // The active list holds plain pointers into the pairs, so it is emptied before any pair is
    // destroyed.
    activeInstances.clear();

    // Newest pair first; each lets its UI instance go before its device instance.
    while (! instances.empty())
        instances.pop_back();
}

std::unique_ptr<DeviceInstance> DeviceTypeRegistry::makeDeviceInstance (const juce::Identifier& typeId,
                                                                        DeviceInstance::CommOptionsSource commOptions)
{
    if (typeId == kiruTypeId)
        return std::make_unique<KiruDeviceInstance> (std::move (commOptions));

    if (typeId == pelundTypeId)
        return std::make_unique<PelundDeviceInstance> (std::move (commOptions));

    return {};
}

void DeviceTypeRegistry::initialise (juce::ValueTree persistentRootTree, juce::ValueTree runtimeRootTree,
                                     const std::vector<juce::Identifier>& typeIds,
                                     UiInstanceActivated activated,
                                     UiInstanceFactory factory,
                                     DeviceInstance::CommOptionsSource commOptions)
{
    jassert (factory != nullptr);

    // The roots must be attached before any pair is made, since createInstancesForType passes
    // their trees on.
    persistentRoot.attachExisting (persistentRootTree);
    runtimeRoot.attachExisting (runtimeRootTree);
    deviceTypeList.attachOrCreate (runtimeRoot.getTree());

    // Stored before the loop below, which reaches the UI factory and the options source through
    // these members.
    onUiInstanceActivated = std::move (activated);
    uiInstanceFactory = std::move (factory);
    commOptionsSource = std::move (commOptions);

    addDeviceTypes (typeIds);

    // Walks the whole list and not typeIds, so a second call would make another pair for each type
    // already listed.
    forEachChild (deviceTypeList.getTree(), [this] (juce::ValueTree child)
    {
        createInstancesForType (juce::Identifier (child[DeviceType::Ids::Name].toString()));
        return true;
    });
}

void DeviceTypeRegistry::addDeviceTypes (const std::vector<juce::Identifier>& typeIds)
{
    for (const auto& typeId : typeIds)
    {
        DeviceType deviceType;
        deviceType.createNewTree();
        deviceType.setName (typeId.toString());
        deviceTypeList.getTree().appendChild (deviceType.getTree(), nullptr);
    }
}

void DeviceTypeRegistry::createInstancesForType (const juce::Identifier& typeId)
{
    VeltLogger::log ("SolvaneApplication", "Instantiating UI and Device Instances for: " + typeId.toString());

    auto pair = std::make_unique<DeviceInstancePair>();
    pair->uiInstance = uiInstanceFactory ? uiInstanceFactory (typeId) : nullptr;
    // The options source is passed as a copy, so the member stays usable for the next type.
    pair->deviceInstance = deviceInstanceFactory ? deviceInstanceFactory (typeId, commOptionsSource) : nullptr;

    if (pair->deviceInstance == nullptr)
    {
        // Nothing may call into a missing device instance, so such a type gets no pair at all.
        VeltLogger::log ("SolvaneApplication", "No device instance for the type " + typeId.toString() + ": not registered");
        return;
    }

    // The order matters: the settings hang off the persistent tree given to initialise, and both
    // the link's status callback and the update check read those settings.
    auto& device = *pair->deviceInstance;
    device.initialise (persistentRoot.getTree(), runtimeRoot.getTree());
    device.attachAppProperties();
    device.createComm();
    device.startFirmwareUpdateCheck();

    if (pair->uiInstance != nullptr)
        device.createMediaManagers();

    // Each pair lives on the heap, so growth of this vector does not move it and the pointers in
    // activeInstances stay good.
    instances.push_back (std::move (pair));
}

void DeviceTypeRegistry::activateDeviceType (const juce::Identifier& typeId)
{
    for (auto& pair : instances)
    {
        // No null check is needed, because a pair without a device instance is never stored.
        if (pair->deviceInstance->getTypeId() != typeId)
            continue;

        pair->deviceInstance->enable();

        if (pair->uiInstance != nullptr)
        {
            pair->uiInstance->initialise (persistentRoot.getTree(), runtimeRoot.getTree());

            if (onUiInstanceActivated)
                onUiInstanceActivated (pair->uiInstance.get());
        }

        // Replaces the old content, so the list holds at most one pair.
        activeInstances.assign (1, pair.get());
        return;
    }
}

juce::Identifier DeviceTypeRegistry::getActiveDeviceTypeId() const
{
    return activeInstances.empty() ? juce::Identifier() : activeInstances.front()->deviceInstance->getTypeId();
}
