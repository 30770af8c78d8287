/*
 * Keeps the two halves of a tuning in step: the eight notes, and the octave, key and intervals
 * that describe them. Setters asked to recompute store their value first and then run updateNotes,
 * which builds a TuningScale from the tree and hands its notes text to computeNotes. computeNotes
 * writes its results directly and does not call back into updateNotes, so a change settles without
 * a loop. setFromLibrary and retunePatternData use the same scales to fit a preset to a song and
 * recorded events to this tuning.
 */
#include "content/TuningEntry.h"

#include "shell/ValueTreeHelpers.h"
#include "content/Base64Text.h"
#include "content/ContentText.h"
#include "content/Interval.h"
#include "content/KeyNames.h"
#include "content/TuningLibrary.h"
#include "content/TuningList.h"
#include "content/TuningScale.h"

namespace
{
    constexpr int notesPerTuning = 8;
}

TuningEntry::TuningEntry()
    : ValueTreeWrapper (Ids::treeType)
{
    setListening (true);
}

juce::ValueTree TuningEntry::createPercussion (const juce::String& tuningType)
{
    TuningEntry entry;
    entry.createNewTree();
    entry.setType (tuningType);

    // setType does not fill in the drum notes here: it does so only for an empty tuning text, and
    // the defaults have already stored eight notes.
    if (tuningType == percussionType)
        entry.computeNotes (drumKitNotes, true);

    return entry.getTree();
}

juce::String TuningEntry::getName (const juce::ValueTree& tuningTree)  { return tuningTree.getProperty (Ids::name).toString(); }
juce::String TuningEntry::getKey (const juce::ValueTree& tuningTree)   { return tuningTree.getProperty (Ids::key).toString(); }

bool TuningEntry::isMinor() const                                { return isMinor (tree); }
bool TuningEntry::isMinor (const juce::ValueTree& tuningTree)    { return ! getName (tuningTree).contains ("Major"); }

void TuningEntry::setNameForScaleIndex (int scaleIndex)   { setName (scaleNameForIndex (scaleIndex)); }

void TuningEntry::setType (const juce::String& newType)
{
    if (newType != percussionType && newType != tonalType)
        return;

    type.set (newType, true);

    if (newType == percussionType && getTuning().isEmpty())
        computeNotes (drumKitNotes, true);
}

void TuningEntry::setTranspositionType (const juce::String& newType)
{
    if (newType == retainNotes || newType == retainIntervals)
        transpositionType.set (newType, true);
}

void TuningEntry::setKey (const juce::String& keyName, bool recompute)
{
    // Stored before updateNotes runs, because that reads the key back from the tree through
    // TuningScale::fromTree.
    key.set (keyName, recompute);

    if (recompute)
        updateNotes (true);
}

void TuningEntry::setIntervals (const juce::String& intervalsText, bool recompute)
{
    intervals.set (intervalsText, recompute);

    if (recompute)
        updateNotes (true);
}

void TuningEntry::setMidiOctave (int octave, bool recompute)
{
    midiOctave.set (octave, recompute);

    if (recompute)
        updateNotes (true);
}

void TuningEntry::setKeyFromPitch (int pitch)
{
    // The remainder keeps the sign of the pitch; keyNames reads a negative index as the empty text.
    setKey (keyNames()[pitch % 12], true);
}

void TuningEntry::computeNotes (const juce::String& notesText, bool notifySelf)
{
    std::vector<int> notes;

    for (const auto& piece : ContentText::splitAtCommasAndBlanks (notesText))
    {
        const int note = ContentText::leadingInteger (piece);

        // One bad value refuses the whole text; nothing has been stored yet, so the entry keeps
        // its old notes and description.
        if (note < 0 || note > 127)
            return;

        notes.push_back (note);
    }

    if (notes.size() != notesPerTuning)
        return;

    tuning.set (notesText, notifySelf);

    const int first = notes.front();

    if (getType() == tonalType)
    {
        // For a first note of 55, 55 / 12 - 2 gives octave 2 and 55 % 12 = 7 gives G. A percussion
        // entry skips this and keeps the key and octave it had.
        midiOctave.set (first / 12 - 2, false);
        key.set (keyNames()[first % 12], false);
    }

    juce::StringArray names;

    // Distances are taken from the first note, not from the note before: 55, 57, 59 give 0, 2 and
    // 4 semitones.
    for (auto note : notes)
        names.add (Interval::fromSemitones (note - first).getName());

    intervals.set (names.joinIntoString (", "), false);
}

void TuningEntry::updateNotes (bool notifySelf)
{
    // TuningScale would read a missing octave as 0 and a missing key as an unknown one, so a
    // partly described entry is left alone.
    if (getType() != tonalType
        || ! midiOctave.isStored() || ! key.isStored() || ! intervals.isStored())
        return;

    const auto scale = TuningScale::fromTree (tree);

    // Five intervals ending below the octave give six notes with the appended P8; the notes then
    // stay as they were, while the intervals text remains stored.
    if (scale.getNotes().size() == notesPerTuning)
        computeNotes (scale.getNotesText(), notifySelf);
}

juce::String TuningEntry::setFromLibrary (juce::ValueTree presetTuning, juce::ValueTree songTuning, juce::ValueTree library)
{
    TuningEntry preset;
    preset.attachExisting (presetTuning);

    if (songTuning.isValid() && preset.getType() == tonalType)
    {
        auto songIntervals = songTuning.getProperty (Ids::intervals).toString();
        const auto songName = getName (songTuning);

        if (preset.getName().contains ("Pentatonic") && ! songName.contains ("Pentatonic"))
        {
            if (! library.isValid())
                library = getRootChildOfType (presetTuning, TuningLibrary::Ids::treeType);

            if (! library.isValid())
                library = getRootChildOfType (songTuning, TuningLibrary::Ids::treeType);

            if (library.isValid())
            {
                const auto wanted = songName.contains ("Major") ? "Major Pentatonic" : "Minor Pentatonic";
                // Without a matching entry the intervals text is empty, and so is the returned
                // notes text.
                songIntervals = TuningList::findEntry (library, tonalType, wanted).getProperty (Ids::intervals).toString();
            }
        }

        return TuningScale (preset.getMidiOctave(), getKey (songTuning), songIntervals).getNotesText();
    }

    // updateNotes works only on a tonal entry, so a percussion preset without notes still returns
    // the empty text.
    if (preset.getTuning().isEmpty())
        preset.updateNotes (true);

    return preset.getTuning();
}

juce::String TuningEntry::retunePatternData (const juce::String& base64, const juce::ValueTree& sourceTuning) const
{
    if (! tree.isValid() || base64.isEmpty() || ! sourceTuning.isValid())
        return base64;

    const auto from = TuningScale::fromTree (sourceTuning);
    // Using the source's octave for both scales changes key and scale without moving the events by
    // this entry's own octave.
    const auto to = TuningScale::fromTreeAtOctave (tree, from.getOctave());
    const auto transposition = getTranspositionType();

    auto events = Base64Text::decode (base64);
    constexpr size_t recordSize = 8;

    for (size_t offset = 0; offset + recordSize <= events.size(); offset += recordSize)
    {
        auto* record = events.data() + offset;
        const bool isNote = (record[0] & 0x0f) == 0;
        const bool hasDuration = record[6] != 0 || record[7] != 0;

        if (isNote && hasDuration)
            record[3] = static_cast<uint8_t> (mapNote (record[3], from, to, transposition) & 0xff);
    }

    return Base64Text::encode (events);
}

void TuningEntry::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (changedTree != tree || ! changedTree.hasType (Ids::treeType))
        return;

    // Octave and transposition type have no callback, so their changes end here unreported.
    name.dispatch (property, onNameChanged)
        || type.dispatch (property, onTypeChanged)
        || tuning.dispatch (property, onTuningChanged)
        || key.dispatch (property, onKeyChanged)
        || intervals.dispatch (property, onIntervalsChanged);
}

void TuningEntry::initialiseNewTree()
{
    // The type is written late on purpose: the recomputations before it find no type and change
    // nothing, and the closing computeNotes settles the description (key G) from the notes.
    setKey ("C", true);
    setName ("Major");
    setIntervals ("P1, M2, M3, P4, P5, M6, M7, P8", true);
    midiOctave.set (2, true);
    updateNotes (true);
    setTranspositionType (retainNotes);
    // Must come before the closing computeNotes, which derives octave and key only when the type
    // is tonal.
    setType (tonalType);
    computeNotes ("55, 57, 59, 60, 62, 64, 66, 67", true);
}
