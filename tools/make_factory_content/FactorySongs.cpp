/*
 * Holds five songs, and the entry a new song starts from, as constant data; nothing is parsed or
 * played here. Each song is a table of drum lines plus three strings for bass, chords and lead,
 * and songTable ties them to a tempo, a key, a bar count and four presets in the order drums,
 * bass, chords, lead. The bar count, 4 or 8, agrees with the bars written in the strings, so
 * change both together. Presets are given by the names in FactoryPresets.cpp, so renaming one
 * there means renaming it here too.
 */
#include "FactoryCatalogue.h"

// The factory songs: four parts each, every loop written a sixteenth at a time (see Song and
// DrumLine in FactoryCatalogue.h). Notes are named as MIDI names them, C4 = 60; a part plays them
// through its preset, so a preset an octave up or down moves them.

namespace FactoryCatalogue
{
    namespace
    {
        using V = KitVoice;

        //==========================================================================================
        // First Light: D major, 96 beats a minute. A slow pad under a flute.

        constexpr DrumLine firstLightDrums[] = {
            { V::kick,   "x.......x.....x." },
            { V::snare,  "....x.......x..." },
            { V::hat,    "..x...x...x...x." },
            { V::shaker, "o.o.o.o.o.o.o.o." },
            { V::crash,  "x---------------|................|................|................" },
        };

        // One token is one sixteenth: a name starts a note, - holds it and . is silence, so D2 - .
        // is an eighth and a gap. The literals join into one string, and the | inside them parts
        // the bars, sixteen tokens each, 64 in the loop. The roots go D, B, G, A; the closing C#2
        // lies a semitone under the D2 that the loop comes back to.
        constexpr const char* firstLightBass =
            "D2 - . D2 . . D2 - A1 - . . D2 - . . |"
            "B1 - . B1 . . B1 - F#1 - . . B1 - . . |"
            "G1 - . G1 . . G1 - D2 - . . G1 - . . |"
            "A1 - . A1 . . A1 - E2 - . . A1 - C#2 -";

        // A + stacks notes into one token, so a triad still takes a single sixteenth of the
        // sixteen. Each chord holds for fifteen steps and rests for one, 0.16 s at this tempo; the
        // pad's release byte of 75 lasts about 2812 blocks, or 90,000 samples, so its fade covers
        // the gap. Inversions keep the top note on D4 for three bars before it drops to C#4.
        constexpr const char* firstLightChords =
            "F#3+A3+D4 - - - - - - - - - - - - - - . |"
            "F#3+B3+D4 - - - - - - - - - - - - - - . |"
            "G3+B3+D4 - - - - - - - - - - - - - - . |"
            "E3+A3+C#4 - - - - - - - - - - - - - - .";

        // The first three bars hold their last note up to the bar line; only the fourth ends in
        // two rests, a breath before the loop starts over.
        constexpr const char* firstLightLead =
            "A4 - - - F#4 - - - E4 - D4 - E4 - - - |"
            "F#4 - - - - - D4 - B3 - - - D4 - - - |"
            "G4 - - - B4 - - - A4 - G4 - F#4 - - - |"
            "E4 - - - F#4 - E4 - C#4 - - - - - . .";

        //==========================================================================================
        // Night Drive: A minor, 124 beats a minute. Four on the floor, a squelching bass, stabs on
        // the off-beats and a lead over eight bars.

        constexpr DrumLine nightDriveDrums[] = {
            { V::kick,   "x...x...x...x..." },
            { V::clap,   "....x.......x..." },
            { V::hat,    "..x...x...x...x." },
            { V::shaker, "oooooooooooooooo" },
            { V::crash,  "x---------------|................|................|................|"
                         "x---------------|................|................|................" },
        };

        // No note is held here, so each lasts one sixteenth, about 0.12 s. The bass leaves step 8
        // (counted from 0) empty, where the kick strikes without it. The eighth bar swaps its last
        // E1 for B1, the fifth of that chord.
        constexpr const char* nightDriveBass =
            "A1 . A2 . A1 A1 . A2 . A1 . A1 A2 . A1 . |"
            "F1 . F2 . F1 F1 . F2 . F1 . F1 F2 . F1 . |"
            "C2 . C3 . C2 C2 . C3 . C2 . C2 C3 . C2 . |"
            "G1 . G2 . G1 G1 . G2 . G1 . G1 G2 . G1 . |"
            "A1 . A2 . A1 A1 . A2 . A1 . A1 A2 . A1 . |"
            "F1 . F2 . F1 F1 . F2 . F1 . F1 F2 . F1 . |"
            "G1 . G2 . G1 G1 . G2 . G1 . G1 G2 . G1 . |"
            "E1 . E2 . E1 E1 . E2 . E1 . E1 E2 . B1 .";

        // The stabs fall on steps 2, 6, 10 and 14, the same steps as the hat. The ! is written
        // once, after the last note of the stack, on the fourth stab of each bar. G#3 in the last
        // bar, outside the natural minor scale, makes the chord E major and pulls back to A minor.
        constexpr const char* nightDriveChords =
            ". . A3+C4+E4 . . . A3+C4+E4 . . . A3+C4+E4 . . . A3+C4+E4! . |"
            ". . F3+A3+C4 . . . F3+A3+C4 . . . F3+A3+C4 . . . F3+A3+C4! . |"
            ". . G3+C4+E4 . . . G3+C4+E4 . . . G3+C4+E4 . . . G3+C4+E4! . |"
            ". . G3+B3+D4 . . . G3+B3+D4 . . . G3+B3+D4 . . . G3+B3+D4! . |"
            ". . A3+C4+E4 . . . A3+C4+E4 . . . A3+C4+E4 . . . A3+C4+E4! . |"
            ". . F3+A3+C4 . . . F3+A3+C4 . . . F3+A3+C4 . . . F3+A3+C4! . |"
            ". . G3+B3+D4 . . . G3+B3+D4 . . . G3+B3+D4 . . . G3+B3+D4! . |"
            ". . G#3+B3+E4 . . . G#3+B3+E4 . . . G#3+B3+E4 . . . G#3+B3+E4! .";

        // Bar five repeats bar one up to its last note, where A4 becomes A5!, the highest note of
        // the loop. G#4 in the last bar belongs to the E major chord under it.
        constexpr const char* nightDriveLead =
            "E5 - - - . . C5 - D5 - E5 - . . A4 - |"
            "C5 - - - - - A4 - . . F4 - A4 - C5 - |"
            "G5 - - - E5 - - - . . C5 - E5 - G5 - |"
            "D5 - - - - - - - B4 - - - D5 - . . |"
            "E5 - - - . . C5 - D5 - E5 - . . A5! - |"
            "A5 - - - G5 - F5 - E5 - - - C5 - . . |"
            "D5 - - - B4 - - - G4 - B4 - D5 - . . |"
            "E5 - - - - - - - G#4 - - - B4 - . .";

        //==========================================================================================
        // Glass Garden: F major, 108 beats a minute. Strings, a plucked bass and a whistle an
        // octave above what is written.

        constexpr DrumLine glassGardenDrums[] = {
            { V::kick,    "x.........x....." },
            { V::snare,   "....x.......x..." },
            { V::hat,     "o.x.o.x.o.x.o.x." },
            { V::ride,    "x---............|x---............|x---............|x---............" },
            { V::highTom, "................|................|................|............x.x." },
            { V::lowTom,  "................|................|................|.............x.x" },
        };

        // Each bar ends by climbing its own chord from the root, as F2, A2, C3 in the first. The
        // notes on steps 0 and 10 coincide with the kick.
        constexpr const char* glassGardenBass =
            "F2 - . F2 . . C3 - . . F2 - A2 - C3 - |"
            "D2 - . D2 . . A2 - . . D2 - F2 - A2 - |"
            "Bb1 - . Bb1 . . F2 - . . Bb1 - D2 - F2 - |"
            "C2 - . C2 . . G2 - . . C2 - E2 - G2 -";

        // From bar one to two only C4 moves, to D4, and from two to three only A3, to Bb3, so F3
        // stays in the stack until the last bar.
        constexpr const char* glassGardenChords =
            "F3+A3+C4 - - - - - - - - - - - - - - . |"
            "F3+A3+D4 - - - - - - - - - - - - - - . |"
            "F3+Bb3+D4 - - - - - - - - - - - - - - . |"
            "E3+G3+C4 - - - - - - - - - - - - - - .";

        // C5 (72) sounds as 84 through the preset's octave. No note is shorter than two
        // sixteenths, about 0.28 s, which leaves the whistle's slow attack, some 5,200 samples,
        // time to finish.
        constexpr const char* glassGardenLead =
            "C5 - - - A4 - - - . . F4 - G4 - A4 - |"
            "A4 - - - - - - - F4 - D4 - - - . . |"
            "D5 - - - C5 - Bb4 - A4 - - - F4 - . . |"
            "G4 - - - - - - - E4 - - - G4 - . .";

        //==========================================================================================
        // Dust Road: E minor, 84 beats a minute. Lazy drums, a sub bass, seventh chords on soft
        // keys and a lead that grows edges.

        constexpr DrumLine dustRoadDrums[] = {
            { V::kick,   "x......x..x....." },
            { V::snare,  "....x.......x..." },
            { V::hat,    "x.o.x.o.x.o.x.o." },
            { V::shaker, "........o.......|........o.......|........o.......|........o..o.o.." },
        };

        // Written an octave higher than it should sound, because Deep Bass plays an octave down:
        // E3 (52) is heard as 40. The first two notes of each bar meet the kick on steps 0 and 7,
        // and the final D#3 leads up a semitone to E3.
        constexpr const char* dustRoadBass =
            "E3 - - - - - . E3 - - . . B2 - D3 - |"
            "C3 - - - - - . C3 - - . . G2 - B2 - |"
            "A2 - - - - - . A2 - - . . E3 - G3 - |"
            "B2 - - - - - . B2 - - . . F#3 - D#3 -";

        // Strikes fall on steps 0, 6 and 10 and last three, two and four sixteenths; the third
        // carries the ? mark. Between bars two and three only B3 moves, to A3, turning C major
        // seventh into A minor seventh.
        constexpr const char* dustRoadChords =
            "E3+G3+B3+D4 - - . . . E3+G3+B3+D4 - . . E3+G3+B3+D4? - - - . . |"
            "C3+E3+G3+B3 - - . . . C3+E3+G3+B3 - . . C3+E3+G3+B3? - - - . . |"
            "C3+E3+G3+A3 - - . . . C3+E3+G3+A3 - . . C3+E3+G3+A3? - - - . . |"
            "D#3+F#3+A3+B3 - - . . . D#3+F#3+A3+B3 - . . D#3+F#3+A3+B3? - - - . .";

        // The lead preset's fold sweep takes about 32,000 samples from the start of a note. The
        // eight-step G4, about 1.4 s, hears it through, while an eighth note of 0.36 s ends part
        // way.
        constexpr const char* dustRoadLead =
            ". . . . B4 - - - A4 - G4 - E4 - - - |"
            "G4 - - - - - - - E4 - D4 - E4 - - . |"
            ". . . . C5 - - - B4 - A4 - G4 - - - |"
            "B4 - - - A4 - F#4 - - - - - D#4 - . .";

        //==========================================================================================
        // Ember Line: G minor, 100 beats a minute. A booming kit, a growling bass, the reed organ
        // and the clear lead.

        constexpr DrumLine emberLineDrums[] = {
            { V::kick,    "x.....x...x....." },
            { V::snare,   "....x.......x..." },
            { V::clap,    "............x..." },
            { V::hat,     "xoxoxoxoxoxoxoxo" },
            { V::lowTom,  "................|................|................|..........x.x..." },
            { V::highTom, "................|................|................|........x.x....." },
        };

        // The bass keeps to the beats, steps 0, 4, 8 and 12, while the kick moves off them after
        // the first. Step 12 is the third of the chord, as Bb2 over G minor.
        constexpr const char* emberLineBass =
            "G2 - - . G2 - . . G2 - . . Bb2 - A2 - |"
            "Eb2 - - . Eb2 - . . Eb2 - . . G2 - F2 - |"
            "Bb1 - - . Bb1 - . . Bb1 - . . D2 - C2 - |"
            "F2 - - . F2 - . . F2 - . . A2 - C3 -";

        // Seven steps held and one silent, twice a bar: the rest parts two strikes of the same
        // chord, which the organ would otherwise run together.
        constexpr const char* emberLineChords =
            "G3+Bb3+D4 - - - - - - . G3+Bb3+D4 - - - - - - . |"
            "G3+Bb3+Eb4 - - - - - - . G3+Bb3+Eb4 - - - - - - . |"
            "F3+Bb3+D4 - - - - - - . F3+Bb3+D4 - - - - - - . |"
            "F3+A3+C4 - - - - - - . F3+A3+C4 - - - - - - .";

        // Bars two and four end in two rests, leaving room for the preset's long echo.
        constexpr const char* emberLineLead =
            "D5 - - - Bb4 - - - G4 - A4 - Bb4 - - - |"
            "G4 - - - - - - - Eb4 - - - G4 - . . |"
            "F4 - - - Bb4 - - - D5 - C5 - Bb4 - - - |"
            "A4 - - - - - - - C5 - - - A4 - . .";

        //==========================================================================================
        constexpr Song songTable[] = {
            { "First Light",  "b3743be65b6244958fc3322f30b01d35", "A calm start: a slow pad under a flute.", "#factory #calm", "First Light",
              96.0f, "D", false, 4, { "Studio Kit", "Round Bass", "Warm Pad", "Soft Flute" }, { 190, 200, 170, 190 },
              firstLightDrums, firstLightBass, firstLightChords, firstLightLead },
            { "Night Drive",  "6e67517108a14666910d7c262bed8685", "Fast and dark, with a squelching bass.", "#factory #dance", "Night Drive",
              124.0f, "A", true, 8, { "Tight Kit", "Acid Bass", "Pulse Stabs", "Bright Lead" }, { 210, 190, 160, 180 },
              nightDriveDrums, nightDriveBass, nightDriveChords, nightDriveLead },
            { "Glass Garden", "682e74a6528c4db885d2d236f3487c7c", "Strings, a plucked bass and a whistle.", "#factory #sample", "Glass Garden",
              108.0f, "F", false, 4, { "Room Kit", "Pluck Bass", "Velvet Strings", "Whistle Lead" }, { 180, 200, 180, 170 },
              glassGardenDrums, glassGardenBass, glassGardenChords, glassGardenLead },
            { "Dust Road",    "61944496335348218771050eff8c6353", "Lazy lo-fi drums and seventh chords.", "#factory #lofi", "Dunes",
              84.0f, "E", true, 4, { "Dust Kit", "Deep Bass", "Soft Keys", "Fold Lead" }, { 200, 210, 180, 170 },
              dustRoadDrums, dustRoadBass, dustRoadChords, dustRoadLead },
            { "Ember Line",   "c8ad54bcabce4dfa8a48b4669bc74d15", "A booming kit under a reed organ.", "#factory #dark", "Ember",
              100.0f, "G", true, 4, { "Boom Kit", "Growl Bass", "Reed Organ", "Clear Lead" }, { 200, 190, 170, 190 },
              emberLineDrums, emberLineBass, emberLineChords, emberLineLead },
        };

        // A new song starts from this: the default presets, no loops.
        constexpr Song defaultSongEntry {
            "New Song", "9d0e24d7ce854be29a806a48401463c1", "", "", defaultCoverName, 120.0f, "G", false, 0,
            { "Studio Kit", "Round Bass", "Soft Keys", "Clear Lead" }, { 200, 200, 200, 200 }, {}, nullptr, nullptr, nullptr };
    }

    // The span views the constant table, so it stays valid for the whole run and its length
    // follows the entries.
    std::span<const Song> songs()               { return songTable; }
    // This entry is not among songs(). Its bar count is 0 and its three note strings are null, so
    // check them before reading.
    const Song& defaultSong()                   { return defaultSongEntry; }
}
