// Drives the sound engine with arbitrary patches, mix bytes, MIDI and calls, and checks what must
// hold for any input: nothing reads or writes outside the engine's memory and no arithmetic is
// undefined (AddressSanitizer, UndefinedBehaviorSanitizer), and, once every note and pedal is
// released, every voice ends.
//
// Input: 128 synth patch bytes (all three melodic parts), 52 mix bytes, then commands:
//   op & 15: 0..3 MIDI to that part (next byte: length, then the bytes), 4 render blocks (count),
//   5 tempo, 6 click, 7 all notes off (part), 8 reset, 9 controller number, 10/11 bend ranges,
//   12 patch byte change (with bit 7 of the op: a kit byte; with bit 6: a sample record; with
//   bits 7 and 6: the set's ranges), 13 parameter write-back, 14 mono render, 15 mix byte change.
// Every part plays the same sample set (synth modes 4 and 5 and the kit's sample drums), whose
// records the input rewrites freely: loop points anywhere, pitches 0, negative or not a number.
// The sample lookup is resolved before every block, as the owner does.
// Inputs whose size is a multiple of 8 then release everything and check that every voice ends
// (their strings held below full regeneration, see below).

#include "engine/dsp/EffectsMemory.h"
#include "engine/dsp/EngineWorkBuffers.h"
#include "engine/dsp/PatchParameterWriteBack.h"
#include "engine/dsp/EngineParameterTables.h"
#include "engine/dsp/EnginePatchDefaults.h"
#include "engine/dsp/SampleLookup.h"
#include "engine/dsp/SampleSet.h"
#include "engine/dsp/SynthEngine.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
    struct Reader
    {
        const uint8_t* data;
        size_t size, pos = 0;

        bool more() const       { return pos < size; }
        uint8_t next()          { return pos < size ? data[pos++] : 0; }
        int32_t next16()        { return static_cast<int16_t> ((next() << 8) | next()); }
    };

    /** The sample set every part plays; each slot's data is exactly its record's length long. */
    struct FuzzSamples
    {
        stSampleSet set;
        stSampleInfo infos[96];
        std::vector<int16_t> data[96];
        const int16_t* pointers[96] = {};

        void reset()
        {
            set = stSampleSet {};
            set.numRanges = 4;
            for (int r = 0; r < 32; ++r)
            {
                set.numLayers[r] = 2;
                set.velocityThreshold[r][0] = 64;
                set.sampleIndex[r][0] = static_cast<uint16_t> ((2 * r) % 8);
                set.sampleIndex[r][1] = static_cast<uint16_t> ((2 * r + 1) % 8);
            }
            for (int r = 0; r < 31; ++r)
                set.noteThreshold[r] = static_cast<uint8_t> (40 + 10 * r);
            for (int i = 0; i < 96; ++i)
            {
                setSample (i, i < 8 ? 300 + 997 * i : 0, 0, i % 3 == 0 ? 250 * i : 0, i % 2 == 0 ? 440.0f : -1.0f);
                set.samples[i] = &infos[i];
            }
        }

        void setSample (int slot, int length, int loopStart, int loopEnd, float pitch)
        {
            data[slot].assign (size_t (std::max (length, 0)), 0);
            for (size_t k = 0; k < data[slot].size(); ++k)
                data[slot][k] = static_cast<int16_t> ((k * 2654435761u) >> 16);
            pointers[slot] = data[slot].empty() ? nullptr : data[slot].data();
            infos[slot] = { length, loopStart, loopEnd, pitch };
        }
    };

    void render (SynthEngine& e, SampleLookup& lookup, bool stereo)
    {
        sampleLookupResolve (lookup);
        synthEngineRender (e, stereo);
    }

    bool anyActive (const SynthEngine& e)
    {
        for (int i = 0; i < 6; ++i)
            if (e.lead.voices[i].active != 0 || e.chords.voices[i].active != 0)
                return true;
        return e.bass.voice.active != 0;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto engine = std::make_unique<SynthEngine>();
    static auto work = std::make_unique<EngineWorkBuffers>();
    static auto effects = std::make_unique<EffectsMemory>();
    static auto samples = std::make_unique<FuzzSamples>();
    static SampleLookup lookup;
    std::array<uint8_t, 128> patch {};
    std::array<uint8_t, 52> mix {};
    std::array<uint8_t, 903> kit = EnginePatchDefaults::kitRecord();

    Reader in { data, size };
    for (auto& b : patch)
        b = in.next();
    for (auto& b : mix)
        b = in.next();

    // The end check renders until voices stop: keep release times short so it stays quick and,
    // where it runs, the string's regeneration below 128. In a search over every note, string
    // pitch and mode, held loud with the least release damping, strings ended within 3,500 blocks
    // of the note off at regeneration 127, 7,500 at 191 and 62,000 at 255 (the synth voice's
    // unit tests hold the slowest of those to a minute).
    const bool checkEnd = size % 8 == 0;
    auto keepEndQuick = [&patch, checkEnd]
    {
        for (int releaseByte : { 39, 46, 53 })
            patch[size_t (releaseByte)] = static_cast<uint8_t> (patch[size_t (releaseByte)] % 24);
        if (checkEnd)
            patch[70] = static_cast<uint8_t> (patch[70] % 128);
    };
    keepEndQuick();

    samples->reset();
    sampleLookupClear (lookup);
    sampleLookupAttach (lookup, 0, &samples->set, samples->pointers);

    synthEngineInit (*engine);
    synthEngineAttachMemory (*engine, *work, *effects);
    synthEngineSetSampleLookup (*engine, &lookup);
    if ((size & 1) == 0)
        synthEngineSetMixPatch (*engine, mix.data());      // odd sizes also try the engine without one
    for (int p = 0; p < 3; ++p)
        synthEngineSetSynthPatch (*engine, p, patch.data(), &samples->set);
    if ((size & 2) == 0)
        synthEngineSetKitPatch (*engine, kit.data(), &samples->set);    // else: kit notes before a record

    std::atomic<uint16_t> dirty { 0 };
    EnginePatchSlots slots;
    slots.bytes[0] = slots.bytes[1] = slots.bytes[2] = patch.data();
    slots.bytes[3] = kit.data();
    slots.bytes[4] = mix.data();
    slots.dirtyFlags = &dirty;

    int blocks = 0;
    while (in.more() && blocks < 2000)
    {
        const uint8_t op = in.next();
        switch (op & 15)
        {
            case 0: case 1: case 2: case 3:
            {
                uint8_t bytes[32];
                const int length = in.next() % 32;
                for (int i = 0; i < length; ++i)
                    bytes[i] = in.next();
                const int part = (op >> 4) == 15 ? 7 : (op & 3);
                const int used = synthEngineProcessMidi (*engine, part, bytes, length);
                if (used < 0 || used > length)
                    std::abort();
                break;
            }
            case 4:
            case 14:
                for (int n = in.next() % 16; n >= 0; --n, ++blocks)
                    render (*engine, lookup, (op & 15) == 4);
                break;
            case 5:
            {
                float tempo;
                uint8_t raw[4] = { in.next(), in.next(), in.next(), in.next() };
                std::memcpy (&tempo, raw, 4);
                synthEngineSetTempo (*engine, tempo);
                break;
            }
            case 6:
            {
                float volume;
                uint8_t raw[4] = { in.next(), in.next(), in.next(), in.next() };
                std::memcpy (&volume, raw, 4);
                synthEngineTriggerClick (*engine, in.next(), volume);
                break;
            }
            case 7:  synthEngineAllNotesOff (*engine, static_cast<int8_t> (in.next()) % 6); break;
            case 8:  synthEngineReset (*engine); break;
            case 9:  synthEngineSetControllerNumber (*engine, static_cast<int8_t> (in.next()) % 6, static_cast<int8_t> (in.next()) % 8, in.next()); break;
            case 10: synthEngineSetBendRange (*engine, static_cast<int8_t> (in.next()) % 6, in.next()); break;
            case 11: synthEngineSetMasterBendRange (*engine, static_cast<int8_t> (in.next()) % 6, in.next()); break;
            case 12:
            {
                if ((op & 0xC0) == 0xC0)
                {
                    // The set's ranges, layers and slots rewritten; all notes off first, as the
                    // owner does before it hands over a changed set.
                    synthEngineAllNotesOff (*engine, -1);
                    auto& set = samples->set;
                    set.numRanges = in.next() % 34;
                    const int r = in.next() % 32;
                    set.numLayers[r] = in.next() % 6;
                    set.noteThreshold[r % 31] = in.next();
                    set.velocityThreshold[r][in.next() % 3] = in.next();
                    set.sampleIndex[r][in.next() % 4] = static_cast<uint16_t> (in.next16());
                    break;
                }
                if ((op & 0x80) != 0)
                {
                    const int index = ((in.next() << 8) | in.next()) % 903;
                    kit[size_t (index)] = in.next();
                    synthEngineSetKitPatch (*engine, kit.data(), &samples->set);
                    break;
                }
                if ((op & 0x40) != 0)
                {
                    synthEngineAllNotesOff (*engine, -1);
                    const int slot = in.next() % 96;
                    const int length = in.next16() * (in.next() % 4);
                    const int loopStart = in.next16() * (in.next() % 3);
                    const int loopEnd = in.next16() * (in.next() % 3);
                    float pitch;
                    uint8_t raw[4] = { in.next(), in.next(), in.next(), in.next() };
                    std::memcpy (&pitch, raw, 4);
                    if ((raw[0] & 3) == 0)
                        pitch = 0.0f;
                    samples->setSample (slot, length, loopStart, loopEnd, pitch);
                    break;
                }

                // A byte changed in place, as the audio source's dirty slots do, then re-applied.
                patch[in.next() % 128] = in.next();
                keepEndQuick();
                synthEngineSetSynthPatch (*engine, in.next() % 3, patch.data(), &samples->set);
                break;
            }
            case 13:
            {
                const int slot = in.next() % 6;
                const int index = (in.next() << 8) | in.next();
                writeParameterToPatch (slots, parameterIdFor (slot, index % 1024), static_cast<int8_t> (in.next()) * 3.7f);
                keepEndQuick();
                break;
            }
            case 15:
                mix[in.next() % 52] = in.next();
                if (engine->mixPatch != nullptr)
                    synthEngineSetMixPatch (*engine, mix.data());
                break;
        }
    }

    // The end check renders thousands of blocks: one input in eight makes it.
    if (! checkEnd)
        return 0;

    // Release everything: pedals up and every note off on every channel of every melodic part.
    for (int part = 0; part < 3; ++part)
        for (int c = 0; c < 16; ++c)
        {
            uint8_t up[] = { uint8_t (0xB0 | c), 64, 0, 66, 0 };
            synthEngineProcessMidi (*engine, part, up, 5);
            for (int n = 0; n < 128; ++n)
            {
                uint8_t off[] = { uint8_t (0x80 | c), uint8_t (n), 0 };
                synthEngineProcessMidi (*engine, part, off, 3);
            }
        }

    // Release times are at most (23^2 + 21) / 2 = 275 blocks here, and a voice whose envelopes
    // and string are idle ends within 3,000 more; a string held below full regeneration decays
    // in 12,000.
    for (int block = 0; block < 12000 && anyActive (*engine); ++block)
        render (*engine, lookup, true);

    if (anyActive (*engine))
        std::abort();

    return 0;
}
