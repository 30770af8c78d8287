/*
 * Sets up one engine and drives it by hand. The constructor initialises the engine, attaches its
 * memory and sample lookup, and then hands over the default patches; midi() and setKit() feed it,
 * and render() collects its output. The engine works in buffers that the rig owns, so the rig must
 * outlive any use of the engine.
 */
#pragma once

#include "engine/dsp/EffectsMemory.h"
#include "engine/dsp/EnginePatchDefaults.h"
#include "engine/dsp/EngineWorkBuffers.h"
#include "engine/dsp/SampleLookup.h"
#include "engine/dsp/SynthEngine.h"

#include <array>
#include <memory>
#include <vector>

namespace test
{
    /** One engine with its memory and its own copies of the default patches, ready to render. */
    struct EngineRig
    {
        std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
        std::unique_ptr<EngineWorkBuffers> work = std::make_unique<EngineWorkBuffers>();
        std::unique_ptr<EffectsMemory> effects = std::make_unique<EffectsMemory>();
        std::array<std::array<uint8_t, 128>, 3> synthPatches;
        std::array<uint8_t, 52> mixPatch = EnginePatchDefaults::mixPatch();
        std::array<uint8_t, 903> kitRecord = EnginePatchDefaults::kitRecord();
        /* The engine gets this member's address, and render() resolves the same object, so a rig
           must stay where it was built. */
        SampleLookup lookup;

        explicit EngineRig (bool withPatches = true)
        {
            synthEngineInit (*engine);
            synthEngineAttachMemory (*engine, *work, *effects);
            synthEngineSetSampleLookup (*engine, &lookup);

            for (auto& p : synthPatches)
                p = EnginePatchDefaults::synthPatch();

            /* With false the patch arrays are still filled, so a test can change bytes first and
               then send them itself. */
            if (withPatches)
            {
                synthEngineSetMixPatch (*engine, mixPatch.data());
                for (int part = 0; part < 3; ++part)
                    synthEngineSetSynthPatch (*engine, part, synthPatches[size_t (part)].data(), nullptr);
            }
        }

        SynthEngine& operator*()  { return *engine; }

        void midi (int part, std::initializer_list<int> bytes)
        {
            std::vector<uint8_t> b;
            for (int x : bytes)
                b.push_back (static_cast<uint8_t> (x));
            synthEngineProcessMidi (*engine, part, b.data(), int (b.size()));
        }

        /** Gives the kit its record (the rig's copy) and sample set. */
        void setKit (const stSampleSet* sampleSet = nullptr)
        {
            synthEngineSetKitPatch (*engine, kitRecord.data(), sampleSet);
        }

        /** Renders blocks and returns the stereo words, interleaved; like the owner, resolves the
            sample lookup before every block. */
        std::vector<int32_t> render (int blocks, bool stereo = true)
        {
            std::vector<int32_t> out;
            for (int i = 0; i < blocks; ++i)
            {
                sampleLookupResolve (lookup);
                const int32_t* bus = synthEngineRender (*engine, stereo);
                /* A block is 32 frames: 64 words in stereo or 32 in mono, so two stereo blocks
                   give 128 words. They are copied out before the next block is rendered. */
                out.insert (out.end(), bus, bus + (stereo ? 64 : 32));
            }
            return out;
        }
    };
}
