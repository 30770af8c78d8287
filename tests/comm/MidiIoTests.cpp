#include "harness/FakeMidiSystem.h"
#include "support/TestHelpers.h"

#include "midi/MidiIo.h"

#include <gtest/gtest.h>

namespace
{
    struct Announcements : juce::ActionListener
    {
        void actionListenerCallback (const juce::String& message) override  { messages.add (message); }
        juce::StringArray messages;
    };

    struct Listener : MidiIo::MidiListenerType
    {
        explicit Listener (std::vector<juce::String>& callLog, juce::String listenerName) : log (callLog), name (std::move (listenerName)) {}

        void handleIncomingMidi (const juce::MidiMessage&) override
        {
            log.push_back (name);
            if (onCall)
                onCall();
        }

        std::vector<juce::String>& log;
        juce::String name;
        std::function<void()> onCall;
    };

    class MidiIoTest : public testing::Test
    {
    protected:
        MidiIoTest()
        {
            hub.addActionListener (&announcements);
        }

        ~MidiIoTest() override
        {
            hub.removeActionListener (&announcements);
        }

        /** Action messages arrive through the message loop. */
        bool waitForAnnouncements (int count)
        {
            return test::pumpMessagesUntil ("the hub's announcements from its own thread", [&] { return announcements.messages.size() >= count; });
        }

        std::shared_ptr<FakeMidiSystem> system = std::make_shared<FakeMidiSystem>();
        MidiIo hub { system };
        Announcements announcements;
    };
}

TEST_F (MidiIoTest, TheFirstScanOpensAllThreePortsAndAnnouncesThem)
{
    system->plugDevice ("Veltrano Kiru 2", "k");
    system->plugOutput ("Kiru thru", "thru");
    system->plugOutput ("Some Synth", "synth");

    hub.openPorts ("Veltrano Kiru 2", "Veltrano Kiru 2", "Kiru thru");
    EXPECT_TRUE (hub.isScanning());
    ASSERT_TRUE (waitForAnnouncements (3));

    EXPECT_EQ (announcements.messages, (juce::StringArray { "+~In~Veltrano Kiru 2~in-k", "+~Out~Veltrano Kiru 2~out-k", "+~Thru~Kiru thru~thru" }));
    EXPECT_TRUE (system->isOpen ("in-k"));
    EXPECT_TRUE (system->isOpen ("out-k"));
    EXPECT_TRUE (system->isOpen ("thru"));
    EXPECT_FALSE (system->isOpen ("synth"));
}

TEST_F (MidiIoTest, PortNamesMatchByCaseSensitivePrefix)
{
    struct Case { const char* deviceName; bool opened; };
    const Case cases[] {
        { "Veltrano Kiru 2",             true  },
        { "Veltrano Kiru 2 MIDI 1",      true  },
        { "veltrano kiru 2",             false },
        { "USB Veltrano Kiru 2",         false },
        { "Veltrano Kiru",               false },
    };

    for (const auto& c : cases)
    {
        auto fake = std::make_shared<FakeMidiSystem>();
        fake->plugDevice (c.deviceName, "d");
        MidiIo ownHub (fake);
        ownHub.openPorts ("Veltrano Kiru 2", "Veltrano Kiru 2", {});

        EXPECT_EQ (fake->isOpen ("in-d"), c.opened) << c.deviceName;
        EXPECT_EQ (ownHub.getInputId(), c.opened ? "in-d" : "") << c.deviceName;
        EXPECT_EQ (fake->isOpen ("out-d"), c.opened) << c.deviceName;
    }
}

TEST_F (MidiIoTest, UnpluggingClosesAtTheNextScanAndPluggingReopens)
{
    system->plugDevice ("Veltrano Kiru 2", "k");
    hub.openPorts ("Veltrano Kiru 2", "Veltrano Kiru 2", "Kiru thru");
    ASSERT_TRUE (system->isOpen ("in-k"));

    system->unplug ("k");
    hub.refreshPorts();
    EXPECT_FALSE (system->isOpen ("in-k"));
    EXPECT_FALSE (system->isOpen ("out-k"));
    EXPECT_EQ (hub.getInputId(), "");
    EXPECT_EQ (hub.getOutputId(), "");

    system->plugDevice ("Veltrano Kiru 2", "k2");
    hub.refreshPorts();
    EXPECT_TRUE (system->isOpen ("in-k2"));
    EXPECT_TRUE (system->isOpen ("out-k2"));

    ASSERT_TRUE (waitForAnnouncements (6));
    EXPECT_EQ (announcements.messages[2], "-~In~Veltrano Kiru 2~in-k");
    EXPECT_EQ (announcements.messages[3], "-~Out~Veltrano Kiru 2~out-k");
}

TEST_F (MidiIoTest, ADeviceThatFailsToOpenIsNotRetriedUntilTheListChanges)
{
    system->plugDevice ("Veltrano Kiru 2", "k");
    system->failToOpen ("in-k");
    hub.openPorts ("Veltrano Kiru 2", "Veltrano Kiru 2", {});
    hub.refreshPorts();
    hub.refreshPorts();
    EXPECT_EQ (system->timesOpened ("in-k"), 1);

    system->plugInput ("Other", "other");
    hub.refreshPorts();
    EXPECT_EQ (system->timesOpened ("in-k"), 2);
}

TEST_F (MidiIoTest, StartAfterClosePortsReopensEvenWithUnchangedDevices)
{
    system->plugDevice ("Veltrano Kiru 2", "k");
    hub.openPorts ("Veltrano Kiru 2", "Veltrano Kiru 2", {});

    hub.closePorts();
    EXPECT_FALSE (hub.isScanning());
    EXPECT_FALSE (system->isOpen ("in-k"));
    EXPECT_EQ (hub.getInputId(), "in-k") << "identifiers stay";

    hub.start();
    EXPECT_TRUE (hub.isScanning());
    EXPECT_TRUE (system->isOpen ("in-k"));
    EXPECT_TRUE (system->isOpen ("out-k"));
    EXPECT_EQ (system->timesOpened ("in-k"), 2);
}

TEST_F (MidiIoTest, ListenersHearTheInputLastAddedFirstThenTheThruPort)
{
    system->plugDevice ("Veltrano Kiru 2", "k");
    system->plugOutput ("Kiru thru", "thru");
    hub.openPorts ("Veltrano Kiru 2", "Veltrano Kiru 2", "Kiru thru");

    std::vector<juce::String> calls;
    Listener first (calls, "first"), second (calls, "second"), third (calls, "third");
    hub.addListener (&first);
    hub.addListener (&second);
    hub.addListener (&second);     // kept once
    hub.addListener (&third);
    hub.addListener (nullptr);

    // The second listener removes itself during its call; the walk goes on with the first.
    second.onCall = [&] { hub.removeListener (&second); };

    const auto noteOn = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    ASSERT_TRUE (system->deliver ("in-k", noteOn));
    ASSERT_TRUE (system->deliver ("in-k", noteOn));

    EXPECT_EQ (calls, (std::vector<juce::String> { "third", "second", "first", "third", "first" }));
    ASSERT_EQ (system->sentTo ("thru").size(), 2u);
    EXPECT_TRUE (system->sentTo ("thru")[0].isNoteOn());

    hub.removeListener (&first);
    hub.removeListener (&third);
}

TEST_F (MidiIoTest, TheProcessHubIsMadeOnceOnFirstUse)
{
    auto* hubA = MidiIo::getInstance();
    ASSERT_NE (hubA, nullptr);
    EXPECT_EQ (MidiIo::getInstance(), hubA);
}
