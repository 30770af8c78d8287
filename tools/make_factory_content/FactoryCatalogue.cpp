#include "FactoryCatalogue.h"

namespace FactoryCatalogue
{
    namespace
    {
        // The sample importer's presets use the "User" cover, so the bundle carries it.
        constexpr Cover coverTable[] = {
            { "User",        "16b5545b4f1b42379c14815d73209225", 0xff1c2a3a, 0xff3c5a7a, 0xff9fd0ff, 11 },
            { "Kiru",        "8aa389d721ff4979b77a0b4724633dcc", 0xff241c30, 0xff5a3c70, 0xffffb070, 9 },
            { "Deep Water",  "baeea41f889546c2a9f3f97755809c85", 0xff0c2030, 0xff10506a, 0xff60f0e0, 14 },
            { "Ember",       "7331cfdd3ff847389459fa8400585d2f", 0xff301010, 0xff803018, 0xffffd060, 7 },
            { "First Light", "d2b705c5ee554930923c12b78694bf08", 0xff302818, 0xff907040, 0xfffff0c0, 12 },
            { "Night Drive", "35147dfc607a4206904fd85b1b14bcf5", 0xff080818, 0xff302060, 0xffff60c0, 8 },
            { "Glass Garden","a11d5ea8064e46829748b4607e283bc9", 0xff102818, 0xff306840, 0xffc0ffb0, 10 },
        };

        // The stock images the image selector offers, beside the default cover (StockArtKiru).
        constexpr Cover stockArtTable[] = {
            { "StockArtAbstract", "db5b5fab8f4d3e27dda1494c73cf256d", 0xff301848, 0xffb04080, 0xffffe070, 6 },
            { "StockArtButton", "73ab48767734d7c1c7fde805ec99108d", 0xff202020, 0xff606060, 0xffff5050, 16 },
            { "StockArtDarts", "309d6b79965eda32dae445508201e2bd", 0xff101a10, 0xff204020, 0xffffffff, 5 },
            { "StockArtMarble", "79cb9e86830c71c2cdcc69292f45e678", 0xff484848, 0xffd0d0d0, 0xff202020, 13 },
            { "StockArtMoon", "2fa91425cb0088539d2c67eda13ffe79", 0xff050818, 0xff20304a, 0xfff0f0d0, 20 },
            { "StockArtPeppermint", "244caf9c4dabb4817253edc618187993", 0xfff0f0f0, 0xffffc0c0, 0xffe02020, 8 },
            { "StockArtPersimmon", "e3eff9c0cf44dd3f89e7d15f17362f25", 0xff602008, 0xffff8030, 0xffffd090, 10 },
            { "StockArtTea", "986e86cb0ab8ab67a26b7f62b1852f27", 0xff203010, 0xff708040, 0xffe0e0a0, 12 },
            { "StockArtTennis", "73f778aaf6fa5db8656abd72fb710734", 0xff406010, 0xffc0e040, 0xffffffff, 18 },
            { "StockArtWood", "a66b0d389d95847ebd299753a7677796", 0xff402010, 0xff906030, 0xffd0a070, 4 },
        };

        // Short tones, so that the whole pool stays a few hundred kilobytes.
        constexpr Sample glassKeys[] = {
            { "Glass Keys C3", "9090663396924bc3a2938cf6f7778780", 130.81f, 0.9f, 0.55f, 36000, 0 },
            { "Glass Keys C4", "ebb0ed39e48045079b8ab734363992f7", 261.63f, 0.7f, 0.45f, 30000, 55 },
            { "Glass Keys C5", "4a1eed64c5e54386bd5cdb7c90cd264f", 523.25f, 0.5f, 0.35f, 24000, 67 },
        };

        constexpr Sample softFlute[] = {
            { "Soft Flute G3", "274c4eb3d29c45c8978c692261bd8419", 196.00f, 1.4f, 0.15f, 36000, 0 },
            { "Soft Flute G4", "85bb78246b35428784d4c6fd26cb086a", 392.00f, 1.2f, 0.10f, 30000, 62 },
        };

        constexpr Instrument instrumentTable[] = {
            { "GlassKeys", glassKeys },
            { "SoftFlute", softFlute },
        };

        constexpr PatchValue tightKit[]   = { { "decayHold", 60 }, { "decayRelease", 40 }, { "snapLevel", 200 } };
        constexpr PatchValue roomKit[]    = { { "decayHold", 200 }, { "decayRelease", 180 }, { "grit", 40 } };
        constexpr PatchValue kiruBass[]   = { { "octave", 0 }, { "filterCutoff", 90 }, { "ampEnvRelease", 40 } };
        constexpr PatchValue deepBass[]   = { { "octave", 0 }, { "filterCutoff", 50 }, { "filterResonance", 120 }, { "ampEnvDecay", 160 } };
        constexpr PatchValue pluckBass[]  = { { "octave", 1 }, { "filterCutoff", 140 }, { "ampEnvSustain", 0 }, { "ampEnvDecay", 70 } };
        constexpr PatchValue kiruChord[]  = { { "filterCutoff", 150 }, { "ampEnvAttack", 20 }, { "ampEnvRelease", 120 }, { "reverbLevel", 80 } };
        constexpr PatchValue warmPad[]    = { { "filterCutoff", 110 }, { "ampEnvAttack", 140 }, { "ampEnvRelease", 200 }, { "reverbLevel", 160 } };
        constexpr PatchValue kiruLead[]   = { { "octave", 1 }, { "filterCutoff", 180 }, { "delayLevel", 60 } };
        constexpr PatchValue brightLead[] = { { "octave", 2 }, { "filterCutoff", 230 }, { "filterResonance", 60 }, { "delayLevel", 110 } };
        constexpr PatchValue sampled[]    = { { "reverbLevel", 90 } };

        constexpr Preset presetTable[] = {
            { KiruMode::Drums,  "Kiru",        "f95bd08a3e7b466f802e49433aa0a643", "The factory kit.",                     "#factory #drums",          "Kiru",         {}, nullptr },
            { KiruMode::Drums,  "Tight Kit",   "156199b4e46841ecafc947dd42642351", "Short, dry drums.",                    "#factory #drums #dry",     "Ember",        tightKit, nullptr },
            { KiruMode::Drums,  "Room Kit",    "72cf55c8504d40499c4e2106dd1c7ecf", "Drums with long tails.",               "#factory #drums #room",    "Deep Water",   roomKit, nullptr },
            { KiruMode::Bass,   "Kiru",        "e45802cdbf0548d7a4c7ff512822bf55", "The factory bass.",                    "#factory #bass",           "Kiru",         kiruBass, nullptr },
            { KiruMode::Bass,   "Deep Bass",   "505afc1055594bd9879fa62ab4344f96", "A low, resonant bass.",                "#factory #bass #deep",     "Deep Water",   deepBass, nullptr },
            { KiruMode::Bass,   "Pluck Bass",  "2fa1a42ae4d4494daf904aba3c5ce64c", "A short plucked bass.",                "#factory #bass #pluck",    "Ember",        pluckBass, nullptr },
            { KiruMode::Chords, "Kiru",        "0b420ecb9f4744c69454dfdc5186b5a3", "The factory chords.",                  "#factory #chords",         "Kiru",         kiruChord, nullptr },
            { KiruMode::Chords, "Warm Pad",    "027fc0ada3e0439483f8a28d4e2ba312", "A slow pad.",                          "#factory #chords #pad",    "First Light",  warmPad, nullptr },
            { KiruMode::Chords, "Glass Keys",  "9f861e39f7af431384511b5c146247ba", "Sampled glassy keys.",                 "#factory #chords #sample", "Glass Garden", sampled, &instrumentTable[0] },
            { KiruMode::Lead,   "Kiru",        "a930930e90e14e309ee7a3eafe513480", "The factory lead.",                    "#factory #lead",           "Kiru",         kiruLead, nullptr },
            { KiruMode::Lead,   "Bright Lead", "e372f59ef2574f4aba8b70acd8068ad5", "A bright lead with echoes.",           "#factory #lead #bright",   "Night Drive",  brightLead, nullptr },
            { KiruMode::Lead,   "Soft Flute",  "3ef27e6c60434bbda4f44d161ffa396b", "A sampled breathy flute.",             "#factory #lead #sample",   "Glass Garden", sampled, &instrumentTable[1] },
        };

        constexpr Song songTable[] = {
            { "First Light",  "b3743be65b6244958fc3322f30b01d35", "A calm start.",            "#factory #calm",  "First Light",  96.0f,
              { "Kiru", "Kiru", "Warm Pad", "Kiru" },             { 200, 180, 160, 170 } },
            { "Night Drive",  "6e67517108a14666910d7c262bed8685", "Fast and dark.",           "#factory #dance", "Night Drive",  124.0f,
              { "Tight Kit", "Deep Bass", "Kiru", "Bright Lead" }, { 220, 200, 150, 180 } },
            { "Glass Garden", "682e74a6528c4db885d2d236f3487c7c", "Sampled keys and flute.",  "#factory #sample", "Glass Garden", 108.0f,
              { "Room Kit", "Pluck Bass", "Glass Keys", "Soft Flute" }, { 190, 170, 200, 180 } },
        };

        constexpr Song defaultSongEntry {
            "New Song", "9d0e24d7ce854be29a806a48401463c1", "", "", "Kiru", 120.0f,
            { "Kiru", "Kiru", "Kiru", "Kiru" }, { 200, 200, 200, 200 } };
    }

    std::span<const Cover> covers()             { return coverTable; }
    std::span<const Cover> stockArt()           { return stockArtTable; }
    std::span<const Instrument> instruments()   { return instrumentTable; }
    std::span<const Preset> presets()           { return presetTable; }
    std::span<const Song> songs()               { return songTable; }
    const Song& defaultSong()                   { return defaultSongEntry; }

    const Cover* findCover (const juce::String& name)
    {
        for (const auto& cover : coverTable)
            if (name == cover.name)
                return &cover;
        return nullptr;
    }

    const Preset* findPreset (KiruMode::ModeId mode, const juce::String& name)
    {
        for (const auto& preset : presetTable)
            if (preset.mode == mode && name == preset.name)
                return &preset;
        return nullptr;
    }

    juce::String modeFolderName (KiruMode::ModeId mode)
    {
        switch (mode)
        {
            case KiruMode::Drums:   return "Drum";
            case KiruMode::Bass:    return "Bass";
            case KiruMode::Chords:  return "Chord";
            case KiruMode::Lead:    return "Lead";
            default:                return {};
        }
    }
}
