/*
 * Turns an octave, a key name and an intervals text into MIDI notes, and moves single notes from
 * one such scale to another. The constructor settles root and octave once. getNotes then adds them
 * to each interval, and getNotesText and mapNote build on getNotes.
 */
#include "content/TuningScale.h"

#include "content/ContentText.h"
#include "content/KeyNames.h"
#include "content/TuningEntry.h"

#include <limits>

namespace
{
    int clampToInt (juce::int64 value)
    {
        return static_cast<int> (juce::jlimit<juce::int64> (std::numeric_limits<int>::min(),
                                                             std::numeric_limits<int>::max(), value));
    }
}

TuningScale::TuningScale (int octaveNumber, const juce::String& keyName, const juce::String& intervalsText)
{
    for (const auto& piece : ContentText::splitAtCommasAndBlanks (intervalsText))
        intervals.push_back (Interval::fromName (piece));

    // Intervals ending on M7 (11 semitones) get the closing octave; a list ending on P8 or beyond
    // stays as it is.
    if (! intervals.empty() && intervals.back().semitones < 12)
        intervals.push_back (Interval::fromName ("P8"));

    // 64-bit: a stored octave may be any int.
    const juce::int64 base = 12 * (static_cast<juce::int64> (octaveNumber) + 2) + keyNameToPitchClass (keyName);
    // Octave 2 and G give 12 x 4 + 7 = 55, so root 7 and octave 2; octave 2 with an unknown key
    // gives 47, so root 11 and octave 1.
    root = static_cast<int> (base % 12);
    octave = clampToInt (base / 12 - 2);
}

TuningScale TuningScale::fromTree (const juce::ValueTree& tuning)
{
    return fromTreeAtOctave (tuning, static_cast<int> (tuning.getProperty (TuningEntry::Ids::midiOctave, 0)));
}

TuningScale TuningScale::fromTreeAtOctave (const juce::ValueTree& tuning, int octaveNumber)
{
    return TuningScale (octaveNumber,
                        TuningEntry::getKey (tuning),
                        tuning.getProperty (TuningEntry::Ids::intervals).toString());
}

std::vector<int> TuningScale::getNotes() const
{
    std::vector<int> notes;
    notes.reserve (intervals.size());

    for (const auto& interval : intervals)
    {
        const auto note = static_cast<juce::int64> (interval.semitones) + 12 * (static_cast<juce::int64> (octave) + 2) + root;
        notes.push_back (static_cast<int> (juce::jlimit<juce::int64> (0, 127, note)));
    }

    return notes;
}

juce::String TuningScale::getNotesText() const
{
    juce::StringArray texts;

    for (auto note : getNotes())
        texts.add (juce::String (note));

    return texts.joinIntoString (", ");
}

int mapNote (int note, const TuningScale& from, const TuningScale& to, const juce::String& transpositionType)
{
    if (transpositionType == TuningEntry::retainNotes)
    {
        const auto fromNotes = from.getNotes();
        const auto toNotes = to.getNotes();

        // The first match wins, which matters when clamping has given several positions the same
        // note, such as 127.
        for (size_t i = 0; i < fromNotes.size(); ++i)
            if (fromNotes[i] == note)
                return i < toNotes.size() ? toNotes[i] : note;

        return note;
    }

    // From root 7 to root 9, note 60 becomes 62, whether or not it belongs to either scale.
    if (transpositionType == TuningEntry::retainIntervals)
        return note - from.getRoot() + to.getRoot();

    return note;
}
