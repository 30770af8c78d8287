#pragma once

#include <juce_core/juce_core.h>

/**
    A musical interval: a quality letter ("m" minor, "M" major, "P" perfect, "d" diminished, "A"
    augmented; case-sensitive), a degree number (1 unison, 8 octave, above 8 compound) and its size
    in semitones. Names are the letter followed by the number: "P1", "M3", "m10".
*/
struct Interval
{
    int quality = -1;      // index into "mMPdA"; -1 when the name has no quality letter
    int number = 0;
    int semitones = 0;

    /** Compound names are reduced by octaves (number - 7, 12 semitones each) until the number is 8
        or less, then the simple name is looked up: "M9" 14, "P15" 24. A name that is still unknown
        after the reduction ("P2", "M4", no quality letter) counts only its octaves. */
    static Interval fromName (const juce::String& name);

    /** The first interval of that size, octaves above 12 semitones added to the number: 6 "A4",
        13 "m9", 24 "P15", -1 "d1"; sizes below -1 give "m" with the octave number only ("m0"). */
    static Interval fromSemitones (int semitones);

    /** The quality letter (none when there is none) followed by the number. */
    juce::String getName() const;
};
