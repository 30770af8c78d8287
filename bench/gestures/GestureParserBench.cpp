/*
 * Times the gesture parser's work on both of its threads: queuing a message on the MIDI input
 * thread, and applying events and moving glides on the message thread. The short benchmarks each
 * build a parser on a new performance tree and switch it to a manual clock, so glides advance only
 * where the benchmark ticks. Their inputs alternate or step, so that successive calls bring a
 * changed value. The last benchmark joins the parts: a feeder thread delivers through a hub while
 * the message loop runs the drains and a 30 Hz timer ticks the clock.
 */
#include "content/GesturePerformTree.h"
#include "harness/FakeMidiSystem.h"

#include "content/GestureMode.h"
#include "content/GesturePad.h"
#include "content/GesturePerformance.h"
#include "gestures/MidiGestureParser.h"
#include "midi/MidiIo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;

    juce::ValueTree makePerformance()   { return test::makeGesturePerformTree(); }

    // Indexed by mode. Mode 3 is on channel 1, which is why the single-mode benchmarks below send
    // on channel 1 and look at getMode (3).
    const int modeChannels[] = { 10, 9, 16, 1 };

    // Every pad of every mode sounding on its mode's channel, shaking on everywhere.
    void soundEveryPad (MidiGestureParser& parser)
    {
        for (int m = 0; m < 4; ++m)
        {
            Gesture::Mode mode { parser.getMode (m) };
            mode.setShakeOn (true);
            for (const auto& child : mode.getPads())
            {
                Gesture::Pad pad { child };
                pad.setVelocity (1.0f);
                pad.setChannel (modeChannels[m]);
            }
        }
    }

    struct Counting : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++heard; }
        int heard = 0;
    };

    // Takes ints so that callers can write plain byte lists. MidiMessage copies the bytes, so the
    // vector may go when this returns.
    juce::MidiMessage message (std::initializer_list<int> bytes)
    {
        std::vector<juce::uint8> raw (bytes.begin(), bytes.end());
        return juce::MidiMessage (raw.data(), (int) raw.size());
    }

    //==============================================================================================
    // The MIDI input thread's whole share: classify, queue, trigger.
    void midiThreadPerMessage (benchmark::State& state)
    {
        // Declared before the parser, here and in the benchmarks below, so that JUCE's message
        // manager outlives it.
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        MidiGestureParser parser { makePerformance() };
        parser.useManualClock();
        // Channel pressure of 64 on channel 1.
        const auto pressure = message ({ 0xd0, 64 });
        int sinceDrain = 0;

        for (auto _ : state)
        {
            parser.handleIncomingMidi (pressure);

            // No message loop runs here, so nothing else empties the queue. Draining after every
            // 1,024 messages bounds the backlog, and pausing the timer keeps the message thread's
            // share out of this figure.
            if (++sinceDrain == 1024)
            {
                state.PauseTiming();
                // Repeated until nothing was applied, so the queue is empty even if one call takes
                // only part of it.
                while (parser.applyQueuedEvents() > 0) {}
                sinceDrain = 0;
                state.ResumeTiming();
            }
        }
    }
    BENCHMARK (midiThreadPerMessage);

    // The message thread's share by kind of message.
    void messageThreadNote (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        MidiGestureParser parser { makePerformance() };
        parser.useManualClock();
        bool on = false;

        // The first call is a press at 0.8 and the next a release at 0, so the time per iteration
        // is the mean of the two.
        for (auto _ : state)
            parser.handleNote (1, 60, (on = ! on) ? 0.8f : 0.0f);   // lights and releases two pads
    }
    BENCHMARK (messageThreadNote);

    void messageThreadPressureOnEightPads (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        MidiGestureParser parser { makePerformance() };
        parser.useManualClock();
        // Gives the pressure below its targets: the pads of mode 3, which this puts on channel 1.
        soundEveryPad (parser);
        bool high = false;

        // 208 is 0xd0, the channel pressure status, and -1 stands where a controller number would
        // go. The clock is not ticked, so the glides never arrive and stay retargetable.
        for (auto _ : state)   // eight running glides retargeted
            parser.handleGesture (1, 208, -1, (high = ! high) ? 0.9f : 0.1f);
    }
    BENCHMARK (messageThreadPressureOnEightPads);

    void messageThreadController (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        MidiGestureParser parser { makePerformance() };
        parser.useManualClock();
        bool high = false;

        for (auto _ : state)   // one mode value, its glide retargeted
            parser.handleGesture (1, 192, 1, (high = ! high) ? 0.9f : 0.1f);
    }
    BENCHMARK (messageThreadController);

    // A new glide each time: the value is written from outside first, so the running glide gives
    // way and a new one starts; a frame then removes the one given up, as the 30 frames a second
    // do. The outside write and the frame are timed too; see outsideWriteAndFrame.
    void messageThreadNewGlide (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        MidiGestureParser parser { makePerformance() };
        auto& clock = parser.useManualClock();
        Gesture::Mode lead { parser.getMode (3) };
        float outside = 0.0f;

        for (auto _ : state)
        {
            // Climbs in steps of 0.01 until it passes 0.5, then returns to 0. Successive writes
            // therefore differ, which matters because a ValueTree reports no change for an equal
            // value, and they stay well short of the glide's goal of 1.
            lead.setTilt (outside = outside > 0.5f ? 0.0f : outside + 0.01f);
            parser.handleGesture (1, 192, 1, 1.0f);
            clock.tick();
        }
    }
    BENCHMARK (messageThreadNewGlide);

    // The part of messageThreadNewGlide that is not the gesture call: subtract this figure from
    // that one to estimate what starting a glide costs.
    void outsideWriteAndFrame (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        MidiGestureParser parser { makePerformance() };
        auto& clock = parser.useManualClock();
        Gesture::Mode lead { parser.getMode (3) };
        parser.handleGesture (1, 192, 112, 1.0f);   // a glide of another value, so that frames run
        float outside = 0.0f;

        for (auto _ : state)
        {
            lead.setTilt (outside = outside > 0.5f ? 0.0f : outside + 0.01f);
            clock.tick();
            // The clock stops once its glide has arrived, and later ticks would then measure
            // nothing. The new goal is the far end from where the value rests: at 1 it heads for
            // 0, at 0 for 1.
            if (! clock.isRunning())
                parser.handleGesture (1, 192, 112, Gesture::Mode (parser.getMode (3)).getSpin() > 0.5f ? 0.0f : 1.0f);
        }
    }
    BENCHMARK (outsideWriteAndFrame);

    void messageThreadRetarget (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        MidiGestureParser parser { makePerformance() };
        parser.useManualClock();
        // Started before timing, so even the first timed call meets a running glide.
        parser.handleGesture (1, 192, 112, 1.0f);
        bool high = false;

        for (auto _ : state)
            parser.handleGesture (1, 192, 112, (high = ! high) ? 0.9f : 0.1f);
    }
    BENCHMARK (messageThreadRetarget);

    // One frame with every glide running: 4 modes x (3 values x 8 pads + 4 mode values), with a
    // listener on each mode tree.
    void frameWithEveryGlide (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        auto tree = makePerformance();
        MidiGestureParser parser { tree };
        auto& clock = parser.useManualClock();
        soundEveryPad (parser);

        Counting listeners[4];
        for (int m = 0; m < 4; ++m)
            parser.getMode (m).addListener (&listeners[m]);

        bool high = false;
        // Sends every mode seven messages: pressure, bend and five controllers. Each run flips the
        // sign of the goal, so glides that have arrived at 1 set off for -1 instead of being asked
        // to stay.
        const auto startAll = [&]
        {
            high = ! high;
            const float v = high ? 1.0f : -1.0f;   // far enough for many frames at every rate
            for (int m = 0; m < 4; ++m)
            {
                parser.handleGesture (modeChannels[m], 208, -1, v);
                parser.handleGesture (modeChannels[m], 224, -1, v);
                for (int cc : { 74, 1, 112, 113, 2 })
                    parser.handleGesture (modeChannels[m], 192, cc, v);
            }
        };

        // The first start and first frame are left untimed, so timing begins with glides already
        // under way.
        startAll();
        clock.tick();
        int glides = 0;

        for (auto _ : state)
        {
            // 4 x (24 + 4) is 112 glides. As soon as one has ended they are all sent off again,
            // untimed, so that the frames measured do not grow lighter as the quicker glides
            // arrive.
            if (parser.getNumGlides() < 4 * (3 * 8 + 4))
            {
                state.PauseTiming();
                startAll();
                state.ResumeTiming();
            }

            clock.tick();
            // Keeps the largest count seen after a frame; a counter below 112 shows that the
            // intended load was never reached.
            glides = std::max (glides, parser.getNumGlides());
        }

        state.counters["glides"] = glides;
        for (int m = 0; m < 4; ++m)
            parser.getMode (m).removeListener (&listeners[m]);
    }
    BENCHMARK (frameWithEveryGlide);

    //==============================================================================================
    // The drain's slices, each timed where it runs.
    class TimedParser : public MidiGestureParser
    {
    public:
        using MidiGestureParser::MidiGestureParser;

        // Runs on the message thread, like the code that reads slices afterwards, so the vector
        // needs no lock. The clock is read before push_back runs, so the vector's growth is not
        // counted.
        void handleAsyncUpdate() override
        {
            const auto start = Clock::now();
            MidiGestureParser::handleAsyncUpdate();
            slices.push_back (std::chrono::duration<double, std::micro> (Clock::now() - start).count());
        }

        std::vector<double> slices;
    };

    // Frames at 30 a second as the program's timer makes them, each timed.
    class TimedFrames : private juce::Timer
    {
    public:
        // Integer division gives 33 ms, slightly more than 30 frames a second. The destructor
        // stops the timer before the members go.
        explicit TimedFrames (ManualFrameDriver& clockToUse) : clock (clockToUse)   { startTimer (1000 / 30); }
        ~TimedFrames() override                                                     { stopTimer(); }

        std::vector<double> frames;

    private:
        void timerCallback() override
        {
            const auto start = Clock::now();
            // Only ticks that return true are kept, so the others do not pull the percentiles
            // down.
            if (clock.tick())
                frames.push_back (std::chrono::duration<double, std::micro> (Clock::now() - start).count());
        }

        ManualFrameDriver& clock;
    };

    // Takes a copy because it sorts. The position is rounded down without interpolation: for 300
    // values and p = 0.99 it is 0.99 x 299 = 296.01, so index 296, and p = 1 gives the maximum. No
    // values give 0.
    double percentile (std::vector<double> values, double p)
    {
        if (values.empty())
            return 0.0;
        std::sort (values.begin(), values.end());
        return values[(size_t) std::min ((double) values.size() - 1, p * (double) (values.size() - 1))];
    }

    double sum (const std::vector<double>& values)
    {
        double total = 0.0;
        for (auto v : values)
            total += v;
        return total;
    }

    // 1,000 messages a second for 10 s, delivered by a feeder thread through the scripted MIDI
    // system and a hub of its own, the message loop running meanwhile.
    void denseStream (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        const double seconds = 10.0;
        const int perSecond = 1000;

        for (auto _ : state)
        {
            auto system = std::make_shared<FakeMidiSystem>();
            system->plugDevice ("Kiru 2 MIDI", "k");
            MidiIo hub { system };
            hub.openPorts ("Kiru 2 MIDI", {}, {});

            // Order matters: the frames hold a reference to the clock obtained from the parser, so
            // they are declared after it and stop their timer before it goes. The hub outlives the
            // parser, which is why the parser is removed as a listener below.
            TimedParser parser { makePerformance() };
            TimedFrames frames { parser.useManualClock() };
            hub.addListener (&parser);

            // Four parts playing: notes, pressure, bend and the motion controllers on each channel.
            std::atomic<bool> finished { false };
            std::thread feeder ([&]
            {
                const auto start = Clock::now();
                const int total = (int) (seconds * perSecond);

                for (int i = 0; i < total; ++i)
                {
                    // Each wait is measured from the common start, so a late wake-up does not
                    // delay the messages after it. The 64-bit cast comes before the multiplication
                    // because i x 1,000,000 overflows an int from i = 2,148.
                    std::this_thread::sleep_until (start + std::chrono::microseconds ((juce::int64) i * 1000000 / perSecond));
                    // Four consecutive messages carry the same step to the four channels, then the
                    // step advances, so a full round takes 32 messages, or 32 ms.
                    const int channel = modeChannels[i % 4];
                    const int step = (i / 4) % 8;
                    juce::MidiMessage m;

                    switch (step)
                    {
                        // The note changes once a round, from 48 to 71, so the note-off in step 7
                        // matches its note-on: i = 32 starts note 49 and i = 60 ends it, on the
                        // same channel.
                        case 0:  m = juce::MidiMessage::noteOn (channel, 48 + (i / 32) % 24, (juce::uint8) 100); break;
                        case 1:  m = juce::MidiMessage::channelPressureChange (channel, (i / 8) % 128); break;
                        // Jumps about the 14-bit bend range: i = 1,000 gives 37,000 mod 16,384 =
                        // 4,232.
                        case 2:  m = juce::MidiMessage::pitchWheel (channel, (i * 37) % 16384); break;
                        case 3:  m = juce::MidiMessage::controllerEvent (channel, 1, (i / 8) % 128); break;
                        case 4:  m = juce::MidiMessage::controllerEvent (channel, 112, (i / 4) % 128); break;
                        case 5:  m = juce::MidiMessage::controllerEvent (channel, 74, (i / 2) % 128); break;
                        case 6:  m = juce::MidiMessage::channelPressureChange (channel, 127 - (i / 8) % 128); break;
                        default: m = juce::MidiMessage::noteOff (channel, 48 + (i / 32) % 24); break;
                    }

                    // Runs on the feeder thread, which plays the part of the MIDI input thread.
                    system->deliver ("in-k", m);
                }

                // Set after the last delivery. The loop below reads this flag before the queue
                // length, so once it sees true, an empty queue means that nothing more will come.
                finished = true;
            });

            // Drains and frame timer callbacks both run inside this call, on this thread, so they
            // compete as they would in a running program.
            while (! finished || parser.getNumQueuedEvents() > 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

            // Joined before the listener is removed, so no delivery can be in progress then, and
            // before the feeder's captured locals go.
            feeder.join();
            hub.removeListener (&parser);

            state.counters["slices"] = (double) parser.slices.size();
            state.counters["slice_max_us"] = percentile (parser.slices, 1.0);
            state.counters["slice_p99_us"] = percentile (parser.slices, 0.99);
            // Microseconds of drain work per second of stream: 50,000 in all over 10 s gives
            // 5,000, or 0.5 % of the thread.
            state.counters["slice_load_us_per_s"] = sum (parser.slices) / seconds;
            state.counters["frames"] = (double) frames.frames.size();
            state.counters["frame_max_us"] = percentile (frames.frames, 1.0);
            state.counters["frame_p99_us"] = percentile (frames.frames, 0.99);
            state.counters["frame_load_us_per_s"] = sum (frames.frames) / seconds;
            // Anything above 0 means that the loads above cover fewer than the 10,000 messages
            // sent.
            state.counters["dropped"] = (double) parser.getNumDroppedEvents();
        }
    }
    // One run already lasts ten seconds. Real time is used because the length is set by the
    // feeder's schedule, not by processor time.
    BENCHMARK (denseStream)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
}
