// The instrument-level measurement: the outputLevel it gives follows how loud the voice plays,
// a measured patch is left alone, a silent one is never written, long envelopes are shortened
// rather than cut off, and a cancel stops it.
#include "engine/dsp/EngineParameterTables.h"
#include "engine/dsp/EnginePatchDefaults.h"
#include "engine/InstrumentLevelMeasurement.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>

namespace
{
    using Patch = std::array<uint8_t, 128>;
    constexpr int levelByte = InstrumentLevelMeasurement::outputLevelByte;

    Patch patchWith (std::initializer_list<std::pair<const char*, int>> values)
    {
        Patch p = EnginePatchDefaults::synthPatch();
        for (const auto& [id, value] : values)
        {
            const int row = EngineParameters::findParameter (EngineParameters::synthPatch, id);
            EXPECT_GE (row, 0) << id;
            if (row >= 0)
                p[size_t (row)] = static_cast<uint8_t> (value);
        }
        return p;
    }

    /** Oscillator 1 alone, in mode 1, held at full sustain into an open filter, without the
        string (whose loop gain follows its level) or modulation. */
    Patch plainPatch (int osc1Mix)
    {
        auto p = patchWith ({ { "synthMode", 1 }, { "osc1Mix", osc1Mix }, { "osc2Mix", 0 }, { "ringMod", 0 }, { "noiseMix", 0 },
                              { "ampEnvSustain", 255 }, { "filterCutoff", 200 }, { "wgMixBack", 0 }, { "wgMixForward", 0 },
                              { "outputLevel", -127 } });
        for (size_t i = 104; i < p.size(); ++i)
            p[i] = 0;
        return p;
    }

    struct Measured
    {
        bool written = false;
        int level = 0, quietest = 0, loudest = 0;
    };

    Measured measure (const Patch& patch)
    {
        auto m = std::make_unique<InstrumentLevelMeasurement>();
        m->setPatch (patch.data());
        Measured r;
        r.written = measureInstrumentLevel (*m);
        r.level = static_cast<int8_t> (m->patch[levelByte]);
        r.quietest = m->quietestOutputLevel;
        r.loudest = m->loudestOutputLevel;
        return r;
    }

    TEST (InstrumentLevel, LevelFollowsHowLoudTheVoicePlays)
    {
        // Gains grow as (outputLevel + 129)^2 against a level in amplitude: half the oscillator
        // level asks for sqrt 2 times (outputLevel + 129).
        const auto full = measure (plainPatch (200));
        const auto half = measure (plainPatch (100));
        ASSERT_TRUE (full.written);
        ASSERT_TRUE (half.written);
        EXPECT_NEAR (double (half.level + 129) / double (full.level + 129), std::sqrt (2.0), 0.02)
            << full.level << " " << half.level;

        for (const auto& m : { full, half })
        {
            EXPECT_GE (m.quietest, m.level);
            EXPECT_LE (m.loudest, m.level);
        }

        // The notes of the default patch differ in level (its filter follows the key).
        const auto standard = measure (EnginePatchDefaults::synthPatch());
        EXPECT_GT (standard.quietest, standard.loudest);
    }

    TEST (InstrumentLevel, MeasuredPatchIsLeftAloneAndSilentOneIsNeverWritten)
    {
        auto m = std::make_unique<InstrumentLevelMeasurement>();
        const auto patch = plainPatch (150);
        m->setPatch (patch.data());
        ASSERT_TRUE (measureInstrumentLevel (*m));
        const auto measured = m->patch[levelByte];
        EXPECT_NE (measured, patch[levelByte]);

        // The voice does not hear its own level byte: the same figure again, nothing written.
        EXPECT_FALSE (measureInstrumentLevel (*m));
        EXPECT_EQ (m->patch[levelByte], measured);

        // One away is near enough.
        m->patch[levelByte] = static_cast<uint8_t> (measured + 1);
        EXPECT_FALSE (measureInstrumentLevel (*m));
        EXPECT_EQ (m->patch[levelByte], static_cast<uint8_t> (measured + 1));

        // Silent: nothing written, even measured by the same record right after a loud patch.
        m->setPatch (plainPatch (0).data());
        EXPECT_FALSE (measureInstrumentLevel (*m));
        EXPECT_EQ (static_cast<int8_t> (m->patch[levelByte]), -127);
        const auto silent = measure (plainPatch (0));
        EXPECT_FALSE (silent.written);
        EXPECT_EQ (silent.level, -127);
        EXPECT_EQ (silent.quietest, 127);
        EXPECT_EQ (silent.loudest, 127);
    }

    TEST (InstrumentLevel, LongEnvelopesAreShortenedNotCutOff)
    {
        // Attack and decay of 8,128 and 32,523 blocks: measured over at most 1,050 blocks of hold,
        // the note still reaches its full level when the times are scaled down with the hold.
        const auto quick = measure (patchWith ({ { "synthMode", 1 }, { "osc2Mix", 0 }, { "ringMod", 0 }, { "noiseMix", 0 },
                                                 { "wgMixBack", 0 }, { "wgMixForward", 0 }, { "ampEnvAttack", 0 }, { "ampEnvPeakVelocity", 0 },
                                                 { "ampEnvDecay", 0 }, { "ampEnvSustain", 255 }, { "ampEnvSustainVelocity", 0 },
                                                 { "outputLevel", -127 } }));
        const auto slow = measure (patchWith ({ { "synthMode", 1 }, { "osc2Mix", 0 }, { "ringMod", 0 }, { "noiseMix", 0 },
                                                { "wgMixBack", 0 }, { "wgMixForward", 0 }, { "ampEnvAttack", 127 }, { "ampEnvPeakVelocity", 0 },
                                                { "ampEnvDecay", 255 }, { "ampEnvSustain", 255 }, { "ampEnvSustainVelocity", 0 },
                                                { "outputLevel", -127 } }));
        ASSERT_TRUE (quick.written);
        ASSERT_TRUE (slow.written);
        EXPECT_LE (std::abs (slow.level - quick.level), 6) << quick.level << " " << slow.level;
    }

    TEST (InstrumentLevel, CancelStopsTheMeasurementOnce)
    {
        auto m = std::make_unique<InstrumentLevelMeasurement>();
        const auto patch = plainPatch (150);
        m->setPatch (patch.data());
        m->cancel();
        EXPECT_FALSE (measureInstrumentLevel (*m));
        EXPECT_EQ (m->patch[levelByte], patch[levelByte]);

        // The flag was taken: the next measurement runs.
        EXPECT_TRUE (measureInstrumentLevel (*m));
    }
}
