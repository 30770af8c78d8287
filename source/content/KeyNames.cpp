#include "content/KeyNames.h"

#include "content/ContentText.h"
#include "content/TuningEntry.h"

const juce::StringArray& keyNames()
{
    static const juce::StringArray names { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    return names;
}

const juce::StringArray& keyNamePairs()
{
    static const juce::StringArray names { "C", "C#/Db", "D", "D#/Eb", "E", "F", "F#/Gb", "G", "G#/Ab", "A", "A#/Bb", "B" };
    return names;
}

int keyNameToPitchClass (const juce::String& name)
{
    if (const int exact = keyNames().indexOf (name); exact >= 0)
        return exact;

    const auto& pairs = keyNamePairs();

    for (int i = 0; i < pairs.size(); ++i)
        if (pairs[i].contains (name))
            return i;

    return -1;
}

int getKeyPitchClass (const juce::ValueTree& tuning)
{
    return keyNameToPitchClass (TuningEntry::getKey (tuning));
}

juce::String scaleNameFromSemitones (const juce::String& notesText)
{
    // Commas separate like blanks: the device writes its tunings as "1,2,3" without blanks, and
    // dropping the commas there would run the numbers together.
    juce::StringArray pieces;
    pieces.addTokens (notesText.replaceCharacter (',', ' '), true);
    pieces.removeEmptyStrings();

    // 64-bit, so that differences of saturated numbers cannot overflow.
    const auto note = [&pieces] (int index) { return static_cast<juce::int64> (ContentText::leadingInteger (pieces[index])); };

    auto name = juce::String (note (2) - note (0) == 4 ? "Major" : "Minor");

    if (note (5) - note (0) == 12)
        name << " Pentatonic";

    return name;
}

juce::String scaleNameForIndex (int index)
{
    return index == 1 ? "Natural Minor" : "Major";
}
