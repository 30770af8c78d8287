#pragma once

#include <juce_data_structures/juce_data_structures.h>

/**
    Note names of keys and names of scales.

    Every key this program derives is written with keyNames (flats); keyNamePairs only serves
    reading the names callers pass in, such as "C#/Db". The lists are built once, on first use.
*/

/** "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B", by pitch class; an index
    outside 0 to 11 reads as the empty text. */
const juce::StringArray& keyNames();

/** "C", "C#/Db", "D", "D#/Eb", "E", "F", "F#/Gb", "G", "G#/Ab", "A", "A#/Bb", "B". */
const juce::StringArray& keyNamePairs();

/** The pitch class 0 to 11 of a key name: an exact keyNames match, else the first keyNamePairs
    entry that contains the name (case-sensitive; the empty name gives 0, "#" and "b" give 1);
    -1 for any other name ("c", "E#", "Cb"). */
int keyNameToPitchClass (const juce::String& name);

/** keyNameToPitchClass of the tree's "key" property. */
int getKeyPitchClass (const juce::ValueTree& tuning);

/** "Major" when the third note lies 4 semitones above the first, else "Minor"; " Pentatonic" is
    appended when the sixth lies 12 above the first. Notes are separated by commas or blanks;
    missing notes count as 0. */
juce::String scaleNameFromSemitones (const juce::String& notesText);

/** The device's scale index: 1 "Natural Minor", every other value "Major". */
juce::String scaleNameForIndex (int index);
