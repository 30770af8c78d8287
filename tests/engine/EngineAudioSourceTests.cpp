/*
 * Checks that the engine source renders the same sound however the host cuts its blocks, and that
 * MIDI, commands, parameter changes and sample sets reach it correctly. Before prepareToPlay a
 * posted command runs at once; afterwards it waits in a queue that the next getNextAudioBlock
 * empties, as MIDI does. The tests act as the host themselves, calling getNextAudioBlock on their
 * own thread, mostly through renderInBlocks, so block borders are exact and no device is needed.
 * The queue behind the MIDI input is also tested alone, for order and for its count of refused
 * messages.
 */
#include "engine/EngineAudioSource.h"
#include "engine/EngineMidiFifo.h"
#include "engine/dsp/EnginePatchDefaults.h"

#include "SampleFixture.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    /** Renders frames in host blocks of the given lengths (cycled), stereo unless told. */
    std::vector<float> renderInBlocks (EngineAudioSource& source, int frames, const std::vector<int>& blocks, int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, frames);
        buffer.clear();
        int done = 0;

        // The last block is cut to what remains: 3000 frames in blocks of 7 make 428 full blocks
        // and one of 4. An entry of 0 makes an empty call and no progress, so the list needs at
        // least one positive length.
        for (size_t i = 0; done < frames; ++i)
        {
            const int n = std::min (blocks[i % blocks.size()], frames - done);
            source.getNextAudioBlock ({ &buffer, done, n });
            done += n;
        }

        std::vector<float> out;
        // Interleaves the channels: frame f of channel ch lands at f * channels + ch.
        for (int f = 0; f < frames; ++f)
            for (int ch = 0; ch < channels; ++ch)
                out.push_back (buffer.getSample (ch, f));
        return out;
    }

    /** A source playing a chord on the lead and a drum, its MIDI queued before the first block. */
    void startPlaying (EngineAudioSource& source)
    {
        source.prepareToPlay (512, 48000.0);
        const uint8_t lead[] = { 0x90, 60, 100, 0x90, 67, 90 };
        const uint8_t drum[] = { 0x99, 36, 120 };
        source.sendMidi (0, lead, 6);
        source.sendMidi (3, drum, 3);
    }

    double energy (const std::vector<float>& samples)
    {
        double e = 0;
        for (float s : samples)
            e += double (s) * s;
        return e;
    }
}

//==============================================================================
struct HostBlockCase { const char* name; std::vector<int> blocks; };

class HostBlockTest : public testing::TestWithParam<HostBlockCase> {};

// The floats must match exactly. Host blocks that don't line up with 32 frames make the source
// carry the rest of an engine block over to the next call; a lost or repeated frame would shift
// everything after it. Even the reference ends inside a block, as 3000 is 93 * 32 + 24.
TEST_P (HostBlockTest, AnyHostBlockGivesTheThirtyTwoFrameRender)
{
    constexpr int frames = 3000;
    auto reference = std::make_unique<EngineAudioSource>();
    startPlaying (*reference);
    const auto expected = renderInBlocks (*reference, frames, { 32 });
    ASSERT_GT (energy (expected), 1.0) << "the reference must sound";

    auto source = std::make_unique<EngineAudioSource>();
    startPlaying (*source);
    const auto actual = renderInBlocks (*source, frames, GetParam().blocks);

    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        ASSERT_EQ (actual[i], expected[i]) << "value " << i << " (frame " << i / 2 << ")";
}

// Lengths below, next to and above 32, and a mix whose zero lengths must not advance the engine.
// GoogleTest builds the test names from the first field, so it must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P (EngineAudioSource, HostBlockTest, testing::Values (
    HostBlockCase { "one", { 1 } },
    HostBlockCase { "seven", { 7 } },
    HostBlockCase { "thirtyOne", { 31 } },
    HostBlockCase { "thirtyThree", { 33 } },
    HostBlockCase { "hundred", { 100 } },
    HostBlockCase { "twoFiftySix", { 256 } },
    HostBlockCase { "mixedWithEmpty", { 5, 0, 64, 1, 0, 31, 97, 0, 32, 3 } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (EngineAudioSource, OneChannelGetsTheMonoMixAndTheWarningOnce)
{
    auto source = std::make_unique<EngineAudioSource>();
    juce::StringArray messages;
    source->setMessageCallback ([&] (const juce::String& text) { messages.add (text); });
    startPlaying (*source);
    renderInBlocks (*source, 64, { 32 });
    const auto mono = renderInBlocks (*source, 2048, { 64 }, 1);
    EXPECT_GT (energy (mono), 1.0);

    // The warning arrives through the message loop, so it may not be there when the render
    // returns. The 2048 mono frames took 32 host blocks but may yield one text; pumping on gives a
    // repeat time to show up.
    test::pumpMessagesUntil ("the posted warning", [&] { return ! messages.isEmpty(); });
    test::pumpMessages (600);
    EXPECT_EQ (messages, juce::StringArray ("Warning: rendering mono audio"));
}

TEST (EngineAudioSource, ThirdChannelKeepsItsContents)
{
    auto source = std::make_unique<EngineAudioSource>();
    startPlaying (*source);
    juce::AudioBuffer<float> buffer (3, 256);
    buffer.clear();
    // A marker value: clearing the channel or mixing into it would change it.
    for (int i = 0; i < 256; ++i)
        buffer.setSample (2, i, 0.25f);

    source->getNextAudioBlock ({ &buffer, 0, 256 });
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (2, i), 0.25f);
    EXPECT_GT (buffer.getMagnitude (0, 0, 256), 0.0f);
}

TEST (EngineAudioSource, BufferWithoutChannelsReturnsAtOnce)
{
    auto source = std::make_unique<EngineAudioSource>();
    juce::AudioBuffer<float> none (0, 0);
    // 100 frames would need several engine blocks; a count of 0 shows that the engine did not move
    // at all.
    source->getNextAudioBlock ({ &none, 0, 100 });
    EXPECT_EQ (source->getNumAppliedBlocks(), 0u);
}

//==============================================================================
TEST (EngineAudioSource, CommandsRunAtOnceWithoutCallbackAndInOrderWhilePlaying)
{
    auto source = std::make_unique<EngineAudioSource>();
    std::vector<int> ran;

    source->postCommand ([&] { ran.push_back (1); });
    EXPECT_EQ (ran, std::vector<int> ({ 1 })) << "before prepareToPlay: at once";

    source->prepareToPlay (256, 48000.0);
    // Each command takes its own copy of i, because the loop variable is gone by the time the
    // command runs. The join comes before ran is read, as the vector has no lock of its own.
    std::thread poster ([&] { for (int i = 2; i <= 5; ++i) source->postCommand ([&ran, i] { ran.push_back (i); }); });
    poster.join();
    EXPECT_EQ (ran.size(), 1u) << "queued while playing";

    renderInBlocks (*source, 32, { 32 });
    EXPECT_EQ (ran, std::vector<int> ({ 1, 2, 3, 4, 5 }));

    std::thread later ([&] { source->postCommand ([&] { ran.push_back (6); }); });
    later.join();
    // Stopping neither runs nor discards a waiting command; the next block picks it up.
    source->releaseResources();
    EXPECT_EQ (ran.size(), 5u) << "still queued after the callback stopped";
    renderInBlocks (*source, 32, { 32 });
    EXPECT_EQ (ran.back(), 6);
}

TEST (EngineAudioSource, DrainedCommandsAreDestroyedOnAPostingThread)
{
    // Records which thread destroys it. It is held by a shared_ptr because commands may be copied:
    // the destructor then runs once, when the last copy goes.
    struct Probe
    {
        std::atomic<std::thread::id>* destroyedOn = nullptr;
        ~Probe() { if (destroyedOn != nullptr) destroyedOn->store (std::this_thread::get_id()); }
    };

    auto source = std::make_unique<EngineAudioSource>();
    std::atomic<std::thread::id> destroyedOn;
    int runs = 0;
    source->prepareToPlay (256, 48000.0);

    std::thread::id posterId;
    std::thread first ([&]
    {
        posterId = std::this_thread::get_id();
        auto probe = std::make_shared<Probe>();
        probe->destroyedOn = &destroyedOn;
        source->postCommand ([probe, &runs] { ++runs; });
    });
    first.join();

    renderInBlocks (*source, 64, { 32 });     // the first block runs it, the second passes its half back
    EXPECT_EQ (runs, 1);
    // A default thread id stands for no thread, so this holds until the destructor has stored one.
    EXPECT_EQ (destroyedOn.load(), std::thread::id()) << "not destroyed on the audio thread";

    std::thread::id secondId;
    // The next post frees the commands that have already run, on its own thread, which keeps that
    // work off the audio thread.
    std::thread second ([&] { secondId = std::this_thread::get_id(); source->postCommand ([] {}); });
    second.join();
    EXPECT_EQ (destroyedOn.load(), secondId);
    renderInBlocks (*source, 64, { 32 });
    EXPECT_EQ (runs, 1) << "a drained command never runs twice";
}

//==============================================================================
TEST (EngineMidiFifo, KeepsOrderAcrossTheWrapAndCountsWhatDoesNotFit)
{
    EngineMidiFifo fifo;
    std::vector<uint8_t> message (1000);

    int pushed = 0, popped = 0;
    for (int round = 0; round < 40; ++round)
    {
        for (int i = 0; i < 3; ++i, ++pushed)
        {
            // Each message is filled with its running number, at most 119 and so unique in a byte.
            // A lost, swapped or torn message then shows in its first or last byte or in its part.
            std::fill (message.begin(), message.end(), uint8_t (pushed));
            ASSERT_TRUE (fifo.push (pushed % 4, message.data(), int (message.size())));
        }

        int part = 0, length = 0;
        const uint8_t* bytes = nullptr;
        while (fifo.pop (part, bytes, length))
        {
            ASSERT_EQ (length, 1000);
            ASSERT_EQ (part, popped % 4);
            ASSERT_EQ (bytes[0], uint8_t (popped));
            ASSERT_EQ (bytes[999], uint8_t (popped));
            ++popped;
        }
    }
    EXPECT_EQ (popped, pushed);

    int accepted = 0;
    while (fifo.push (1, message.data(), 1000))
        ++accepted;
    // Each message takes 3 bytes besides its own 1000. The refused push that ends the loop is the
    // first one counted as dropped.
    EXPECT_EQ (accepted, EngineMidiFifo::capacity / 1003);
    EXPECT_EQ (fifo.getNumDropped(), 1u);
    EXPECT_FALSE (fifo.push (0, message.data(), EngineMidiFifo::maxMessageLength + 1));
    EXPECT_EQ (fifo.getNumDropped(), 2u);
}

TEST (EngineAudioSource, MidiFromAnotherThreadIsQueuedAndPlayedAtTheNextBlock)
{
    auto source = std::make_unique<EngineAudioSource>();
    source->prepareToPlay (256, 48000.0);
    renderInBlocks (*source, 32, { 32 });
    const auto silent = renderInBlocks (*source, 256, { 256 });

    int returned = 0;
    std::thread input ([&] { const uint8_t on[] = { 0x90, 69, 100 }; returned = source->sendMidi (0, on, 3); });
    input.join();
    EXPECT_EQ (returned, 3);
    // Measured against the idle output rendered just before, so that only the note can account for
    // the difference.
    EXPECT_GT (energy (renderInBlocks (*source, 1024, { 256 })), energy (silent) + 1.0);
}

//==============================================================================
TEST (EngineAudioSource, ParameterWriteBackStoresTheByteAndMarksItsSlot)
{
    // A parameter mirror's change (the lead's outputLevel, SynthPatch byte 93) plays exactly as
    // the byte written and marked by hand does, and unlike no change; an id the write-back cannot
    // serve changes nothing.
    std::vector<float> renders[3];
    // Way 0 goes through the parameter ids, way 1 writes and marks the byte by hand, and way 2
    // changes nothing. All three play the same 512 frames first, so the renders can be compared
    // exactly. Bytes run from 0 to 127, so "0.128" is one past the end.
    for (int way = 0; way < 3; ++way)
    {
        auto source = std::make_unique<EngineAudioSource>();
        startPlaying (*source);
        renderInBlocks (*source, 512, { 256 });

        if (way == 0)
        {
            source->parameterChanged ("0.128", 5.0f);
            source->parameterChanged ("0.93", 20.0f);
            EXPECT_EQ (source->getPatchByte (0, 93), 20);
        }
        else if (way == 1)
        {
            source->setPatchByte (0, 93, 20);
            source->markPatchDirty (0);
        }
        renders[way] = renderInBlocks (*source, 2048, { 256 });
    }

    EXPECT_TRUE (renders[0] == renders[1]);
    EXPECT_FALSE (renders[0] == renders[2]);
}

//==============================================================================
TEST (EngineAudioSource, SampleSetsInstalledWithoutCallbackTakeEffectAtOnce)
{
    // Lives outside the loop so that it outlasts both sources, which are given pointers into it.
    test::SampleFixture samples (0);
    std::vector<int16_t> tone (48000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t (20000.0 * std::sin (0.1 * double (i)));
    samples.setSample (0, tone, -1.0f);

    // With the set in place the note sounds; after a set was taken away again it plays nothing.
    for (bool keepSet : { true, false })
    {
        auto source = std::make_unique<EngineAudioSource>();
        const auto& patch = EnginePatchDefaults::samplePatch();
        for (int i = 0; i < 128; ++i)
            source->setPatchByte (0, i, patch[size_t (i)]);
        source->markPatchDirty (0);
        source->installSampleSet (0, &samples.set, samples.pointers);
        // prepareToPlay was not called, so both installs apply before they return, and the null
        // pair takes the set away again.
        if (! keepSet)
            source->installSampleSet (0, nullptr, nullptr);

        const uint8_t on[] = { 0x90, 60, 127 };
        source->sendMidi (0, on, 3);
        const double e = energy (renderInBlocks (*source, 4096, { 256 }));

        if (keepSet)
            EXPECT_GT (e, 1.0);
        else
            EXPECT_LT (e, 1e-9);
    }
}

TEST (EngineAudioSource, InstallReturnsWhenNoBlockComes)
{
    auto source = std::make_unique<EngineAudioSource>();
    test::SampleFixture samples (1);
    // One block runs and then no more. The install is called on the very thread that would render
    // the next block, so waiting for that block without a limit would never end.
    source->prepareToPlay (256, 48000.0);
    renderInBlocks (*source, 32, { 32 });

    // The callback is active but the device stalls: the install applies the set itself.
    source->installSampleSet (1, &samples.set, samples.pointers);
    EXPECT_TRUE (source->isCallbackActive());
}
