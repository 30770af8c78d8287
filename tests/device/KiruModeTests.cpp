/*
 * Checks the KiruMode lookups in both directions, from name to id and from id to name and colours,
 * against two tables of cases. It then covers the walk over the play modes, the mapping to device
 * part numbers and the mode read from a patch tree. The loops over the tables stream the key they
 * tried, so a failure names its row.
 */
#include "device/KiruMode.h"

#include <gtest/gtest.h>

namespace
{
    struct NameCase { const char* text; int mode; };

    const NameCase fromNameCases[] = {
        { "Drum", 0 }, { "Drums", 0 }, { "Bass", 1 }, { "Chord", 2 }, { "Chords", 2 }, { "Lead", 3 }, { "Mixer", 4 },
        { "drums", -1 }, { "Invalid", -1 }, { "", -1 }, { "Chords ", -1 },
    };

    struct IdCase { int mode; const char* name; juce::uint32 primary; juce::uint32 secondary; };

    // An id with no row of its own, above or below the range, must give the same answer as -1: the
    // name Invalid and two zero colours.
    const IdCase idCases[] = {
        { 0, "Drums", 0xff19dcb4, 0xff08a368 },
        { 3, "Lead", 0xffeb5aaf, 0xffbc2682 },
        { 4, "Mixer", 0xffeb5aaf, 0xffbc2682 },   // the Lead colours
        { 5, "Invalid", 0, 0 },
        { -2, "Invalid", 0, 0 },
        { -1, "Invalid", 0, 0 },
        { 9, "Invalid", 0, 0 },
    };
}

TEST (KiruMode, FromNameIsExactAndTriesEveryRow)
{
    for (const auto& c : fromNameCases)
        EXPECT_EQ (KiruMode::fromName (c.text), c.mode) << '"' << c.text << '"';
}

TEST (KiruMode, LookupsByIdFallBackToTheInvalidRow)
{
    for (const auto& c : idCases)
    {
        EXPECT_EQ (KiruMode::getName (c.mode), c.name) << c.mode;
        EXPECT_EQ (KiruMode::getInfo (c.mode).primaryColour, c.primary) << c.mode;
        EXPECT_EQ (KiruMode::getInfo (c.mode).secondaryColour, c.secondary) << c.mode;
    }
}

TEST (KiruMode, ForEachPlayModeVisitsTheFourPartsInOrder)
{
    KiruMode::forEachPlayMode ({});     // an empty function: nothing to call

    std::vector<int> visited;
    KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode) { visited.push_back (mode); });
    EXPECT_EQ (visited, (std::vector<int> { 0, 1, 2, 3 }));

    // The device counts parts from the other end: mode 0 is part 3 and mode 3 is part 0, so a mode
    // id can't serve as a part index.
    EXPECT_EQ (KiruMode::toDevicePartIndex (KiruMode::Drums), 3);
    EXPECT_EQ (KiruMode::toDevicePartIndex (KiruMode::Lead), 0);
}

TEST (KiruMode, SynthPatchModeReadsOnlySynthPatches)
{
    juce::ValueTree chords ("SynthPatch");
    chords.setProperty ("mode", "Chords", nullptr);
    juce::ValueTree kit ("KitPatch");
    kit.setProperty ("mode", "Lead", nullptr);

    EXPECT_EQ (getSynthPatchMode (chords), 2);
    // The tree's type outweighs its property: a KitPatch counts as Drums even with Lead stored in
    // it.
    EXPECT_EQ (getSynthPatchMode (kit), 0);
    EXPECT_EQ (getSynthPatchMode (juce::ValueTree ("SynthPatch")), -1);
    EXPECT_EQ (getModeProperty (juce::ValueTree ("SynthPatch")), "");
    EXPECT_EQ (getModeProperty (kit), "Lead");
}
