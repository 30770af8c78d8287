/*
 * Runs the gesture parser against messages that arrive on other threads and compares the value
 * tree it leaves. A Feeder's thread hands messages to the fake MIDI system, the hub passes them to
 * the parser added as its listener, and the parser queues them until the test's own thread pumps
 * messages. Glides then move with a manual clock, or with the parser's real frame timer where
 * teardown is tested. The last test leaves out the hub and calls the parser straight from four
 * threads.
 */
#include "content/GesturePerformTree.h"
#include "harness/FakeMidiSystem.h"
#include "support/GesturePhrase.h"
#include "support/TestHelpers.h"

#include "content/GestureMode.h"
#include "content/GesturePad.h"
#include "gestures/MidiGestureParser.h"
#include "midi/MidiIo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    using namespace Gesture;

    /** Delivers messages from the fake system's input on a thread of its own, standing in for the
        system's MIDI thread: each message at its time stamp (seconds from the start). */
    class Feeder
    {
    public:
        Feeder (FakeMidiSystem& systemToUse, juce::String inputIdToUse)
            : system (systemToUse), inputId (std::move (inputIdToUse)) {}

        // A failed ASSERT returns from the test early, and destroying a std::thread that is still
        // joinable ends the process, so the thread is joined here too.
        ~Feeder()   { stop(); }

        // The thread owns its copy of the messages. A Feeder runs once: assigning over a joinable
        // thread ends the process, and stop() leaves its flag set, so a later play() would deliver
        // nothing.
        void play (std::vector<juce::MidiMessage> messages)
        {
            thread = std::thread ([this, messages = std::move (messages)]
            {
                const auto start = std::chrono::steady_clock::now();

                for (const auto& message : messages)
                {
                    // Read before the wait, so a stop during the wait still lets this one message
                    // through.
                    if (stopping)
                        break;

                    // Each wait counts from the common start, so time spent in deliver() does not
                    // add up, and a message whose time has passed goes out at once.
                    std::this_thread::sleep_until (start + std::chrono::duration<double> (message.getTimeStamp()));
                    system.deliver (inputId, message);
                    ++delivered;
                }

                finished = true;
            });
        }

        /** Delivers the messages over and over, about one a millisecond, until stopped. */
        void loop (std::vector<juce::MidiMessage> messages)
        {
            thread = std::thread ([this, messages = std::move (messages)]
            {
                for (size_t i = 0; ! stopping; ++i)
                {
                    // The list must not be empty, as the index is taken modulo its size.
                    system.deliver (inputId, messages[i % messages.size()]);
                    ++delivered;
                    std::this_thread::sleep_for (std::chrono::microseconds (500));
                }
            });
        }

        void stop()
        {
            // The flag goes first, or join() would wait forever on loop(). A second call finds
            // nothing left to join.
            stopping = true;
            if (thread.joinable())
                thread.join();
        }

        std::atomic<bool> finished { false };
        std::atomic<int> delivered { 0 };

    private:
        FakeMidiSystem& system;
        const juce::String inputId;
        std::atomic<bool> stopping { false };
        std::thread thread;
    };

    class GestureFeederTest : public testing::Test
    {
    protected:
        GestureFeederTest()
        {
            // The port is opened by name, so the device has to be plugged in first. The feeders
            // address its input as "in-k".
            system->plugDevice ("Kiru 2 MIDI", "k");
            hub.openPorts ("Kiru 2 MIDI", {}, {});
        }

        ~GestureFeederTest() override
        {
            hub.closePorts();
        }

        // Members are built in this order, and the hub needs the system.
        std::shared_ptr<FakeMidiSystem> system = std::make_shared<FakeMidiSystem>();
        MidiIo hub { system };
        juce::ValueTree tree = test::makeGesturePerformTree();
    };
}

TEST_F (GestureFeederTest, AMidoPhraseLeavesTheStateWorkedOutByHand)
{
    test::ScopedTestFolder folder;
    const auto phrase = test::writeAndReadGesturePhrase (folder / "phrase.mid");
    ASSERT_EQ (phrase.size(), 15u) << "python3-mido writes the phrase";
    EXPECT_TRUE (phrase.back().isSysEx());

    auto parser = makeMidiGestureParser (tree);
    // With a manual clock no glide moves while messages are pumped, so the result does not hang on
    // the feeder's timing.
    auto& clock = parser->useManualClock();
    hub.addListener (parser.get());

    Feeder feeder (*system, "in-k");
    feeder.play (phrase);
    // finished is read before the count: the other way round, the queue could look empty just
    // before the last message goes in.
    ASSERT_TRUE (test::pumpMessagesUntil ("the feeder's records to be parsed", [&] { return feeder.finished && parser->getNumQueuedEvents() == 0; }));
    feeder.stop();
    hub.removeListener (parser.get());
    clock.tickUntilIdle();

    // By hand from the phrase: Drums pad 36 lit and released, bump 64, shaking switched on and off
    // with shake back at 0; Lead pads 60 and 72 lit at 100 with pressure 64 and vibrato 1 (8362);
    // Bass tilted to 1; Chords pad 52 lit at 90. Everything else at rest.
    auto expected = test::makeGesturePerformTree();
    {
        Performance performance { expected };
        Mode (performance.getMode (0)).setBump (64 / 127.0f);
        Mode (performance.getMode (1)).setTilt (1.0f);

        Pad chords52 { Mode (performance.getMode (2)).getPads().getChild (2) };
        chords52.setVelocity (90 / 127.0f);
        chords52.setChannel (16);

        // Pads 0 and 5 share a pitch class (60 and 72), so one note lights both, and its pressure
        // and bend reach both.
        for (int padIndex : { 0, 5 })
        {
            Pad lead { Mode (performance.getMode (3)).getPads().getChild (padIndex) };
            lead.setVelocity (100 / 127.0f);
            lead.setChannel (1);
            lead.setPressure (64 / 127.0f);
            lead.setVibrato (1.0f);
        }
    }

    EXPECT_TRUE (tree.isEquivalentTo (expected)) << tree.toXmlString() << "\nexpected\n" << expected.toXmlString();
}

TEST_F (GestureFeederTest, RemovingAndDestroyingWhileAFeederDeliversLandsNothingAfterwards)
{
    // Pressure swings between 90 and 10 and controller 112 between 20 and 120, so glides get new
    // targets on each pass.
    const std::vector<juce::MidiMessage> stream {
        juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), juce::MidiMessage::channelPressureChange (1, 90),
        juce::MidiMessage::controllerEvent (1, 112, 20), juce::MidiMessage::pitchWheel (1, 12000),
        juce::MidiMessage::noteOn (10, 38, (juce::uint8) 80), juce::MidiMessage::controllerEvent (10, 1, 127),
        juce::MidiMessage::noteOff (1, 60), juce::MidiMessage::channelPressureChange (1, 10),
        juce::MidiMessage::controllerEvent (1, 112, 120), juce::MidiMessage::noteOff (10, 38),
    };

    for (int round = 0; round < 3; ++round)
    {
        // The program's own frame timer this time: glides run while messages arrive.
        auto parser = makeMidiGestureParser (tree);
        hub.addListener (parser.get());

        Feeder feeder (*system, "in-k");
        feeder.loop (stream);
        ASSERT_TRUE (test::pumpMessagesUntil ("the feeder's records and glides", [&] { return feeder.delivered > 200 && parser->getNumGlides() > 0; }));

        // Records still queued and glides still running when it goes.
        hub.removeListener (parser.get());
        // The hub was given a bare pointer and the feeder is still delivering through it, so the
        // parser leaves the hub before it is destroyed.
        parser.reset();

        // No messages are pumped between the destruction and this copy, so an update left pending
        // would show up later as a difference.
        const auto last = tree.createCopy();
        const auto deliveredAtRemoval = feeder.delivered.load();
        ASSERT_TRUE (test::pumpMessagesUntil ("the feeder's records after the removal", [&] { return feeder.delivered > deliveredAtRemoval + 100; }));
        test::pumpMessages (100);
        feeder.stop();

        EXPECT_TRUE (tree.isEquivalentTo (last)) << "round " << round;
    }
}

TEST_F (GestureFeederTest, SeveralThreadsMayDeliverAtOnce)
{
    auto parser = makeMidiGestureParser (tree);
    auto& clock = parser->useManualClock();

    std::atomic<bool> go { false };
    std::vector<std::thread> threads;

    // These channels drive four different modes, so the way the threads interleave cannot change
    // the outcome; the order within each thread can.
    for (int channel : { 1, 9, 10, 16 })
        threads.emplace_back ([&, channel]
        {
            while (! go)
                std::this_thread::yield();

            // 4 x 150 x 3 records fit the queue, so none is dropped whenever the drain runs.
            for (int i = 0; i < 150; ++i)
            {
                // The velocity runs from 1 to 120, since a note on with 0 would count as a
                // release.
                parser->handleIncomingMidi (juce::MidiMessage::noteOn (channel, 48 + i % 12, (juce::uint8) (1 + i % 120)));
                parser->handleIncomingMidi (juce::MidiMessage::channelPressureChange (channel, i % 128));
                parser->handleIncomingMidi (juce::MidiMessage::noteOff (channel, 48 + i % 12));
            }
        });

    go = true;
    test::pumpMessages (20);

    // Joined before the ASSERT below, whose early return would destroy joinable threads.
    for (auto& thread : threads)
        thread.join();

    ASSERT_TRUE (test::pumpMessagesUntil ("the parser's queue to empty", [&] { return parser->getNumQueuedEvents() == 0; }));
    clock.tickUntilIdle();

    EXPECT_EQ (parser->getNumDroppedEvents(), 0u);

    // Each thread's last word on every pitch class was a release.
    for (int mode = 0; mode < parser->getNumModes(); ++mode)
        for (const auto& child : Mode (parser->getMode (mode)).getPads())
            EXPECT_EQ (Pad (child).getChannel(), -1) << mode;
}
