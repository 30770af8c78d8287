// The looper steps one tick at a time, as the song renderer needs it: what a step costs, in a
// whole song export and on loops as dense as the memory allows.
//   build/release/bench/looper/looper_bench   (figures from a Release build)

#include "looper/Looper.h"
#include "songmidi/MidiLooperWrapper.h"
#include "songmidi/SongMidiRender.h"

#include <benchmark/benchmark.h>

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <vector>

namespace
{
    // Packs events into the looper's byte form: a three-byte header, then five more bytes for a
    // note or one for a controller. An event's time is held only as its distance from the event
    // before, so events must be added in time order, and last may move only when bytes are
    // written.
    struct Bytes
    {
        std::vector<uint8_t> data;
        uint32_t last = 0;

        void header (uint8_t kind, uint8_t channel, uint32_t time)
        {
            // Only the low 16 bits are stored, low byte first, so a gap has to stay under 65536
            // ticks. With last at 120 and time at 480 the delta is 360, 0x0168, written as 0x68,
            // 0x01.
            const auto delta = time - last;
            last = time;
            data.insert (data.end(), { static_cast<uint8_t> ((channel << 4) | kind), static_cast<uint8_t> (delta & 0xFF),
                                       static_cast<uint8_t> (delta >> 8) });
        }

        bool note (uint32_t time, uint8_t channel, uint8_t number, uint16_t duration)
        {
            // Tested before header() runs, so a refused event leaves data and last as they were.
            // The 8 is three header bytes and five of the note's own.
            if (data.size() + 8 > 4096)
                return false;
            header (0, channel, time);
            data.insert (data.end(), { number, 100, 0, static_cast<uint8_t> (duration & 0xFF), static_cast<uint8_t> (duration >> 8) });
            return true;
        }

        bool control (uint8_t kind, uint32_t time, uint8_t channel, uint8_t value)
        {
            if (data.size() + 4 > 4096)
                return false;
            header (kind, channel, time);
            data.push_back (value);
            return true;
        }
    };

    // Wraps the packed bytes as a song part: a Mode tree with the part's name and one LoopData
    // child. writeIndex counts the raw bytes, not the longer Base64 text.
    juce::ValueTree part (const char* name, const std::vector<uint8_t>& bytes, int bars)
    {
        juce::ValueTree loop ("LoopData");
        loop.setProperty ("writeIndex", static_cast<int> (bytes.size()), nullptr);
        loop.setProperty ("nBars", bars, nullptr);
        loop.setProperty ("eventData", juce::Base64::toBase64 (bytes.data(), bytes.size()), nullptr);
        juce::ValueTree mode ("Mode");
        mode.setProperty ("name", name, nullptr);
        mode.appendChild (loop, nullptr);
        return mode;
    }

    /** A 64-bar song: per part a note every beat and a controller between. */
    juce::Array<juce::ValueTree> longSong()
    {
        juce::Array<juce::ValueTree> parts;
        const char* names[] { "Lead", "Chords", "Bass", "Drums" };
        for (int p = 0; p < 4; ++p)
        {
            Bytes loop;
            // 64 bars are 122880 ticks, thus 256 beats of 12 bytes (a note's 8 and a controller's
            // 4): 3072 bytes, within the 4096 that note() and control() allow.
            for (uint32_t t = 0; t < 64u * 1920; t += 480)
                if (! loop.note (t, static_cast<uint8_t> (p), static_cast<uint8_t> (40 + p * 7 + (t / 480) % 12), 240)
                    || ! loop.control (6, t + 120, static_cast<uint8_t> (p), static_cast<uint8_t> ((t / 480) % 128)))
                    break;
            parts.add (part (names[p], loop.data, 64));
        }
        return parts;
    }

    /** Four bars filled to the last byte: notes every 40 ticks on four channels, controllers,
        pressure and bends between them. */
    std::vector<uint8_t> denseLoop (uint8_t seed)
    {
        Bytes loop;
        // Four steps make one round of 8 + 4 + 4 + 4 = 20 bytes in 40 ticks. The loop ends at the
        // first refused event or once t reaches 7680, whichever comes first.
        for (uint32_t t = 0;; t += 10)
        {
            const auto step = t / 10;
            const auto channel = static_cast<uint8_t> (step % 4);
            bool fitted = true;
            switch (step % 4)
            {
                // Notes fall on every fourth step, so seed 0 gives 36, 40, up to 80 and seed 1
                // gives 37, 41, up to 81: the four loops share no note number. Lasting 60 ticks at
                // a spacing of 40, each note overlaps the next.
                case 0:  fitted = loop.note (t, channel, static_cast<uint8_t> (36 + (step + seed) % 48), 60); break;
                case 1:  fitted = loop.control (6, t, channel, static_cast<uint8_t> (step % 128)); break;
                case 2:  fitted = loop.control (4, t, channel, static_cast<uint8_t> ((step * 3) % 128)); break;
                default: fitted = loop.control (7, t, 0, static_cast<uint8_t> ((step * 5) % 128)); break;
            }
            if (! fitted || t >= 4 * 1920)
                break;
        }
        return loop.data;
    }
}

static void BM_RenderLongSong (benchmark::State& state)
{
    const auto song = longSong();
    const int repeats = static_cast<int> (state.range (0));
    // Worked out here, not counted by the renderer: with 8 repeats, 4 * (8 * 122879 + 1) =
    // 3932132. A change in how far the renderer steps must be followed here, or time_per_step is
    // off.
    const int64_t steps = 4 * (static_cast<int64_t> (repeats) * (64 * 1920 - 1) + 1);

    for (auto _ : state)
    {
        // Lives through the render call; making and ending it falls within the timed iteration.
        MidiLooperWrapper looperInUse;
        auto sequences = renderSongToMidi (song, repeats);
        benchmark::DoNotOptimize (sequences);
    }
    state.counters["steps"] = static_cast<double> (steps);
    // The rate is steps per second, and kInvert turns it into seconds per step. The rate divides
    // by the time of all iterations, hence the factor.
    state.counters["time_per_step"] = benchmark::Counter (static_cast<double> (steps) * state.iterations(),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_RenderLongSong)->Arg (8)->Unit (benchmark::kMillisecond);

static void BM_DenseLoopsStepped (benchmark::State& state)
{
    std::vector<std::vector<uint8_t>> loops;
    for (uint8_t p = 0; p < 4; ++p)
        loops.push_back (denseLoop (p));

    constexpr uint32_t passLength = 4 * 1920;
    constexpr uint32_t passes = 8;
    std::vector<uint8_t> out (4096);
    int64_t messages = 0;

    for (auto _ : state)
    {
        // Every iteration sets the looper up afresh, so each one starts from the same state; this
        // setup is timed too, beside 245760 steps.
        looper::looperInit();
        for (uint32_t id = 0; id < 4; ++id)
        {
            looper::LoopInfo info;
            info.writeIndex = static_cast<uint32_t> (loops[id].size());
            info.nBars = 4;
            looper::looperSetLoopInfo (id, info);
            looper::looperLoadEvents (id, info.writeIndex, loops[id].data());
            looper::looperStartLoop (id);
        }

        uint8_t wrapped = 0;
        // t runs on through the eight passes instead of returning to 0, and all four loops take a
        // tick before the next one comes.
        for (uint32_t t = 0; t < passes * passLength; ++t)
            for (uint32_t id = 0; id < 4; ++id)
                messages += looper::looperProcessTick (t, id, out.data(), 4096, wrapped);
    }

    const double steps = 4.0 * passes * passLength;
    // The seed changes note numbers only, so the first loop's size holds for all four.
    state.counters["bytes_per_loop"] = static_cast<double> (loops[0].size());
    state.counters["messages_per_run"] = static_cast<double> (messages) / static_cast<double> (state.iterations());
    state.counters["time_per_step"] = benchmark::Counter (steps * state.iterations(),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_DenseLoopsStepped)->Unit (benchmark::kMillisecond);
