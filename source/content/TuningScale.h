#pragma once

#include "content/Interval.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/**
    A working scale, never stored: intervals above a root pitch class in an octave. Its notes are
    each interval's semitones + 12 x (octave + 2) + root, clamped to MIDI notes 0 to 127.

    Building one: the intervals text is split at commas and blanks; when the last interval is
    smaller than an octave, "P8" is appended (an empty text stays empty and gives no notes). The
    key's pitch class (-1 for an unknown name) is added to 12 x (octave + 2), and the root and the
    octave are taken back from that sum, so an unknown key lands on B one octave lower.
*/
class TuningScale
{
public:
    TuningScale (int octave, const juce::String& keyName, const juce::String& intervalsText);

    /** From a "TuningEntry" tree's midiOctave, key and intervals. */
    static TuningScale fromTree (const juce::ValueTree& tuning);
    /** From the tree's key and intervals, in the given octave. */
    static TuningScale fromTreeAtOctave (const juce::ValueTree& tuning, int octave);

    int getOctave() const noexcept          { return octave; }
    int getRoot() const noexcept            { return root; }
    const std::vector<Interval>& getIntervals() const noexcept  { return intervals; }

    std::vector<int> getNotes() const;
    /** The notes joined by ", ". */
    juce::String getNotesText() const;

private:
    std::vector<Interval> intervals;
    int octave = 0;
    int root = 0;
};

/** Carries a note written in one scale into another. "RetainNotes": the note at the same position
    in the other scale (the note itself when it is not in the first, or the other has no such
    position); "RetainIntervals": shifted by the difference of the roots, unclamped. Any other type
    leaves the note unchanged. */
int mapNote (int note, const TuningScale& from, const TuningScale& to, const juce::String& transpositionType);
