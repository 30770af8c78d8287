/*
 * Holds the fixed tables of the factory content and looks rows up in them by name: covers, each
 * with its kind of drawing, the stock images, and the sampled instruments, which tie a list of
 * partials to a list of pitched zones. The tables sit in an unnamed namespace, so other code
 * reaches them through the spans or through the find functions, which scan from the top and hand
 * out a pointer to the row itself, or nullptr. Two small mappings stand beside them, from a kit
 * voice to its MIDI note and from a mode to a folder name. The code here keeps no changing state,
 * so its functions can be called in any order.
 */
#include "FactoryCatalogue.h"

#include "engine/dsp/EnginePatchDefaults.h"

namespace FactoryCatalogue
{
    namespace
    {
        using D = Drawing;

        // The covers presets and songs name, each named by one item only. The sample importer's
        // presets use the "User" cover, so the bundle carries it.
        constexpr Cover coverTable[] = {
            { "User",         "16b5545b4f1b42379c14815d73209225", D::waveform,     0xff101820, 0xff40c8ff, 0xffffffff },
            { "Studio",       "0182f3e959d9453db3e438bad12fa8f1", D::faders,       0xff1a1a22, 0xff8890a0, 0xffff8040 },
            { "Deep Water",   "baeea41f889546c2a9f3f97755809c85", D::waves,        0xff04101c, 0xff1070a0, 0xff80f0f0 },
            { "Ember",        "7331cfdd3ff847389459fa8400585d2f", D::embers,       0xff140404, 0xffc03010, 0xffffd060 },
            { "First Light",  "d2b705c5ee554930923c12b78694bf08", D::sunrise,      0xff302050, 0xfff08040, 0xfffff0b0 },
            { "Glass Garden", "a11d5ea8064e46829748b4607e283bc9", D::stainedGlass, 0xff102010, 0xff40a060, 0xffe0f080 },
            { "Night Drive",  "35147dfc607a4206904fd85b1b14bcf5", D::nightRoad,    0xff080418, 0xffff40b0, 0xff40e0ff },
            { "Circuit",      "ee6262506c2a4eff8696543400ddd1a7", D::circuit,      0xff0a2418, 0xff30c070, 0xfff0d060 },
            { "Dunes",        "c4037421b7dd4c6f9dffd5c69c132a68", D::dunes,        0xff80a8d0, 0xffd09050, 0xff704020 },
            { "Bloom",        "11eb38c57acf475f8a9bb4f0bbb0d941", D::bloom,        0xff201028, 0xffe070a0, 0xffffe080 },

            // One picture for each preset that had to share one, named after it.
            { "Tight Kit",      "fb95df07ab9140dbae12a88cd91b4944", D::drumhead,    0xff3a2418, 0xfff4f0e6, 0xffc8ccd4 },
            { "Room Kit",       "8e74f348027543409808716444033667", D::room,        0xff4a3020, 0xff8aa0b8, 0xffb0f0ff },
            { "Boom Kit",       "205456c35db645c6935b3813adceb658", D::shockwave,   0xff0c0410, 0xffb02080, 0xffffc040 },
            { "Dust Kit",       "9c3f8c2f94e6438e9b7e29d97bb07baf", D::vinyl,       0xffc8b088, 0xff504030, 0xffd86030 },
            { "Round Bass",     "140c287f6e7d4bb481a882fb634e21f7", D::speaker,     0xff30343a, 0xff606870, 0xffd0d4d8 },
            { "Pluck Bass",     "775a7de1ecb54bd1ab03a33bec7e9398", D::bassStrings, 0xff2a1408, 0xffd8a060, 0xffe8e0d0 },
            { "Growl Bass",     "24b47ab23ab54ee9b1c14d3c6f7b3cd2", D::jaws,        0xff080204, 0xffa01018, 0xfff0e8c8 },
            { "Soft Keys",      "d442fcaf784a43e383fb2b407a179a2a", D::keys,        0xff182838, 0xfff8f4ec, 0xff60c0ff },
            { "Warm Pad",       "903d0039b913440787e62ba7c8817112", D::clouds,      0xff402060, 0xffff9050, 0xffffd0a0 },
            { "Pulse Stabs",    "9858734763924a748bb9b92b9ce5b872", D::pulses,      0xff06080c, 0xff2050a0, 0xff40ffd0 },
            { "Glass Bells",    "590a7dacabb74965871f5cd69cc09cf8", D::bells,       0xff0c2030, 0xff70d0e8, 0xffe0e8f0 },
            { "Reed Organ",     "39c5bc66693e40168200c235019ce711", D::pipes,       0xff281a30, 0xffd8b050, 0xff802030 },
            { "Clear Lead",     "f278d9ebf68b4a44ad64c7487432767b", D::gem,         0xff0c1c2c, 0xff70b8e8, 0xffe8f4ff },
            { "Bright Lead",    "4d50ce9602fe4f4a876a4da9c8d67a2b", D::starburst,   0xff000818, 0xff4060ff, 0xfffff0c0 },
            { "Whistle Lead",   "bd6d7385ecc14424bf5560b0103cb75b", D::wind,        0xffb8d8f0, 0xff3070a0, 0xff80b0e0 },
            { "Fold Lead",      "0002c412a012492ea3aeb6acab353f18", D::fan,         0xff1c3020, 0xffe04848, 0xfff0d040 },
            { "Soft Flute",     "3da72f12f718438d879819f773b7bf62", D::flute,       0xff385030, 0xffb07838, 0xffd8d0a0 },
        };

        // The stock images the image selector offers, beside the default cover (StockArtKiru),
        // each a picture of what its name says.
        constexpr Cover stockArtTable[] = {
            { "StockArtAbstract",   "db5b5fab8f4d3e27dda1494c73cf256d", D::abstract,   0xfff0e8d8, 0xffe04030, 0xff2040a0 },
            { "StockArtButton",     "73ab48767734d7c1c7fde805ec99108d", D::button,     0xff304868, 0xffe0b040, 0xff6a4a10 },
            { "StockArtDarts",      "309d6b79965eda32dae445508201e2bd", D::darts,      0xff202020, 0xfff0e8c8, 0xffc02020 },
            { "StockArtMarble",     "79cb9e86830c71c2cdcc69292f45e678", D::marble,     0xffe8e8e4, 0xff606870, 0xffb0a890 },
            { "StockArtMoon",       "2fa91425cb0088539d2c67eda13ffe79", D::moon,       0xff050818, 0xfff0f0d8, 0xff8090c0 },
            { "StockArtPeppermint", "244caf9c4dabb4817253edc618187993", D::peppermint, 0xff80c8a0, 0xffffffff, 0xffe02030 },
            { "StockArtPersimmon",  "e3eff9c0cf44dd3f89e7d15f17362f25", D::persimmon,  0xfff4ecd8, 0xffe86a18, 0xff3a6a20 },
            { "StockArtTea",        "986e86cb0ab8ab67a26b7f62b1852f27", D::tea,        0xff6a4030, 0xfff0f0f0, 0xffa06818 },
            { "StockArtTennis",     "73f778aaf6fa5db8656abd72fb710734", D::tennis,     0xff2a6a9a, 0xffd8f040, 0xffffffff },
            { "StockArtWood",       "a66b0d389d95847ebd299753a7677796", D::wood,       0xff6a3c1c, 0xffb07840, 0xff40200c },
        };

        //==========================================================================================
        // Sampled instruments. Each zone is a whole number of hertz, so a loop of whole seconds
        // holds whole cycles of every partial and every detuned copy.

        constexpr float flutePartials[] = { 1.0f, 0.30f, 0.12f, 0.06f, 0.03f, 0.015f };
        // The pitches are the notes' equal-tempered frequencies rounded to whole hertz: D4 is
        // 293.66 Hz and stands as 294, B5 is 987.77 Hz and stands as 988. One second of 294 Hz
        // holds 294 cycles, and 588 of the second partial, so the end of the loop meets its start.
        // With 293.66 the loop would end partway through a cycle and jump at the join.
        constexpr Zone fluteZones[] = {
            { "Soft Flute G3", "274c4eb3d29c45c8978c692261bd8419", 196, 0 },
            { "Soft Flute D4", "85bb78246b35428784d4c6fd26cb086a", 294, 59 },
            { "Soft Flute A4", "60e1ab296d2c4c85b7aea09f5d95f802", 440, 66 },
            { "Soft Flute E5", "76e3eca276234f44afbb924e8381561f", 659, 73 },
            { "Soft Flute B5", "b1dedd454e13428cb18582e0c745301a", 988, 80 },
        };

        // A bowed ensemble: a sawtooth-like row of partials, three players each with a vibrato of
        // their own.
        constexpr float stringPartials[] = { 1.0f, 0.55f, 0.36f, 0.27f, 0.21f, 0.17f, 0.14f, 0.12f,
                                             0.10f, 0.09f, 0.08f, 0.07f, 0.06f, 0.05f, 0.045f, 0.04f };
        // The last number rises from row to row and is 0 in the first row, whichever note that row
        // has: G3 has 0 in fluteZones, where it comes first, but 52 here, where C3 comes before
        // it. Adding a row at the bottom therefore means looking at the old first row too. With
        // sixteen partials the top zone reaches 16 x 659 = 10544 Hz, and a higher zone would push
        // that up further.
        constexpr Zone stringZones[] = {
            { "Velvet Strings C3", "272fa0b8e9e842ca87c7ba7b5f84e036", 131, 0 },
            { "Velvet Strings G3", "ab0996163d4e4921b8d0b0ded631bad7", 196, 52 },
            { "Velvet Strings D4", "404f0a4b0a984f588b765265794e1195", 294, 59 },
            { "Velvet Strings A4", "2a8e359d548e46e3aae168ace038ad37", 440, 66 },
            { "Velvet Strings E5", "5b0f745760cb4eedbccee82515c6d729", 659, 73 },
        };

        // A reed: strong low partials, the even ones almost as strong as the odd, and the flutter
        // of the bellows.
        constexpr float organPartials[] = { 1.0f, 0.62f, 0.48f, 0.36f, 0.30f, 0.22f, 0.17f, 0.12f, 0.10f, 0.08f, 0.06f, 0.05f };
        // The pitches and last numbers are the same as in stringZones, while the names and the id
        // strings are the organ's own. Twelve partials on the top zone reach 12 x 659 = 7908 Hz.
        constexpr Zone organZones[] = {
            { "Reed Organ C3", "1b215cec2d4b4f708efe084999e40f94", 131, 0 },
            { "Reed Organ G3", "296e42b05ea042f8805bf9702a8fb769", 196, 52 },
            { "Reed Organ D4", "313d2d4893d549f38822d0c5ce8470c4", 294, 59 },
            { "Reed Organ A4", "4ca98194497346f494bd85ba967bcd3c", 440, 66 },
            { "Reed Organ E5", "bd39653a36d24f33a6126e6e7c0b26b8", 659, 73 },
        };

        //                                       partials        rolloff attack chiff breath centre vibrato tremolo cycles voices loop
        constexpr Instrument instrumentTable[] = {
            { "Soft Flute",     "SoftFlute",     { flutePartials,  2500.0f, 0.09f, 0.35f, 0.10f, 2.0f, 14.0f, 0.06f, 5,  1, 1 }, fluteZones },
            { "Velvet Strings", "VelvetStrings", { stringPartials, 3000.0f, 0.30f, 0.00f, 0.03f, 6.0f,  8.0f, 0.04f, 10, 3, 2 }, stringZones },
            { "Reed Organ",     "ReedOrgan",     { organPartials,  3500.0f, 0.03f, 0.15f, 0.02f, 3.0f,  0.0f, 0.10f, 6,  1, 1 }, organZones },
        };
    }

    //==============================================================================================
    std::span<const Cover> covers()             { return coverTable; }
    // Kept apart from covers(), so findCover does not see these rows: asked for "StockArtMoon" it
    // returns nullptr.
    std::span<const Cover> stockArt()           { return stockArtTable; }
    // Like the other spans, a view of a table with static storage, so it costs no copy and its
    // rows stay valid for the whole run.
    std::span<const Instrument> instruments()   { return instrumentTable; }

    // Uses the voice's numeric value as an index, so the order of KitVoice must match the order of
    // the engine's kit instruments. Reordering the enum would give voices each other's notes
    // without any compile error.
    int kitNote (KitVoice voice)
    {
        // Every factory kit keeps the engine's default MIDI notes (instruments 0 to 8).
        return EnginePatchDefaults::kitMidiNotes()[(size_t) voice];
    }

    // The match is exact, with case and spaces counting: "Velvet Strings" is found, "velvet
    // strings" is not.
    const Instrument* findInstrument (const juce::String& name)
    {
        for (const auto& instrument : instrumentTable)
            if (name == instrument.name)
                return &instrument;
        // An unknown or empty name ends here, so callers must test the pointer before using it.
        return nullptr;
    }

    // Searches coverTable only. "Soft Flute" and "Reed Organ" name both a cover and an instrument,
    // but "Velvet Strings" has no cover of its own name and gives nullptr here.
    const Cover* findCover (const juce::String& name)
    {
        // The loop variable has to be a reference: the address returned is that of the table's
        // row, and a copy would be gone after the return.
        for (const auto& cover : coverTable)
            if (name == cover.name)
                return &cover;
        return nullptr;
    }

    // Needs both the mode and the name to match, so presets of different modes may share a name
    // without being confused. Within one mode the first match wins, and a later duplicate is never
    // reached.
    const Preset* findPreset (KiruMode::ModeId mode, const juce::String& name)
    {
        // The pointer outlives this loop, so presets() must refer to storage that lasts beyond the
        // call.
        for (const auto& preset : presets())
            if (preset.mode == mode && name == preset.name)
                return &preset;
        return nullptr;
    }

    // The names are singular where the enumerators may be plural: Drums gives "Drum" and Chords
    // gives "Chord". Building the name from the enumerator's spelling would therefore give a
    // different folder.
    juce::String modeFolderName (KiruMode::ModeId mode)
    {
        switch (mode)
        {
            case KiruMode::Drums:   return "Drum";
            case KiruMode::Bass:    return "Bass";
            case KiruMode::Chords:  return "Chord";
            case KiruMode::Lead:    return "Lead";
            // Any other mode gives an empty string, which a caller has to check before using it as
            // a folder name. Because of this default, a newly added mode also lands here until it
            // has a case of its own.
            default:                return {};
        }
    }
}
