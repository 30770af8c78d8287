/*
 * Builds the tree of the two chord tables, with the default texts or, through create, with the
 * caller's lists as given.
 */
#include "content/ChordModifierParams.h"

ChordModifierParams::ChordModifierParams()
    : ValueTreeWrapper (Ids::treeType)
{
}

juce::ValueTree ChordModifierParams::create (const juce::String& majorChords, const juce::String& minorChords)
{
    ChordModifierParams params;
    params.createNewTree();
    params.setMajorChordList (majorChords);
    params.setMinorChordList (minorChords);
    return params.getTree();
}

juce::String ChordModifierParams::formatChordList (const std::array<std::array<int, 4>, 8>& chords)
{
    juce::String text;

    // The separator follows each chord, the last included: 0, 7, 12, 16 adds "0, 7, 12, 16; ".
    for (const auto& chord : chords)
        text << chord[0] << ", " << chord[1] << ", " << chord[2] << ", " << chord[3] << "; ";

    return text;
}

void ChordModifierParams::initialiseNewTree()
{
    majorChordList.writeDefault (true);
    minorChordList.writeDefault (true);
}
