#pragma once

#include "shell/TreeProperty.h"

#include <array>

/**
    The chord tables of a Chord modifier, in a "ChordModifierParams" tree: eight major and eight
    minor chords, each four signed semitone offsets from the played note, written as
    "a, b, c, d; " per chord (the last chord's "; " included).
*/
class ChordModifierParams : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType       { "ChordModifierParams" };
        static inline const juce::Identifier majorChordList { "majorChordList" };
        static inline const juce::Identifier minorChordList { "minorChordList" };
    };

    // The defaults of a new tree keep the runs of blanks they were first written with.
    static inline const juce::String defaultMajorChords {
        "0, 7, 12, 16;         0, 7, 12, 15;         0, 7, 12, 15;         0, 4,  7, 16;         "
        "0, 4,  7, 12;         0, 3,  7, 12;         0, 3, 12, -4;         0, 4, 12, -5;" };
    static inline const juce::String defaultMinorChords {
        "0, 3, 7, 0;        0, 3, 8, 0;        0, 4, 7, 0;        0, 3, 7, 0;        "
        "0, 3, 7, 0;        0, 4, 7, 0;        0, 4, 7, 0;        0, 3, 7, 0;" };

    ChordModifierParams();

    /** A new parentless tree holding the two lists. */
    static juce::ValueTree create (const juce::String& majorChords, const juce::String& minorChords);

    juce::String getMajorChordList() const                  { return majorChordList.get(); }
    juce::String getMinorChordList() const                  { return minorChordList.get(); }
    void setMajorChordList (const juce::String& chords)     { majorChordList.set (chords, true); }
    void setMinorChordList (const juce::String& chords)     { minorChordList.set (chords, true); }

    /** Eight chords of four offsets as "a, b, c, d; " each. */
    static juce::String formatChordList (const std::array<std::array<int, 4>, 8>& chords);

protected:
    void initialiseNewTree() override;

private:
    TreeProperty<juce::String> majorChordList { *this, Ids::majorChordList, defaultMajorChords };
    TreeProperty<juce::String> minorChordList { *this, Ids::minorChordList, defaultMinorChords };
};
