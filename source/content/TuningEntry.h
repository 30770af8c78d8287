#pragma once

#include "content/TextCallback.h"
#include "shell/TreeProperty.h"
#include "shell/SharedIds.h"

/**
    The eight MIDI notes a part plays, in a "TuningEntry" tree. A tonal tuning is described by a
    scale (interval names such as "P1, M2, M3"), a key (a note name) and an octave, from which the
    notes follow; a percussion tuning is just eight drum notes. Every preset, song and pattern
    carries one.

    Two directions of computation, each settling in one pass:
    - notes to description (computeNotes): stores the tuning text and derives the intervals, and for
      a tonal entry the octave and the key, without notifying this wrapper and without recomputing;
    - description to notes (updateNotes): a tonal entry's octave, key and intervals give a scale,
      whose eight notes go through computeNotes, so the description comes back normalised (keys in
      their flat form, intervals relative to the first note).
    Bad input is ignored: a notes text that does not give exactly eight values 0 to 127, or a scale
    that does not give eight notes (an empty intervals text gives none), leaves the entry as it was.

    The wrapper listens to its tree from construction.
*/
class TuningEntry : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType          { "TuningEntry" };
        static inline const juce::Identifier& name              = SharedIds::name;
        static inline const juce::Identifier& type              = SharedIds::type;
        static inline const juce::Identifier key               { "key" };
        static inline const juce::Identifier midiOctave        { "midiOctave" };
        static inline const juce::Identifier intervals         { "intervals" };
        static inline const juce::Identifier tuning            { "tuning" };
        static inline const juce::Identifier transpositionType { "transpositionType" };
    };

    static inline const juce::String tonalType        { "tonal" };
    static inline const juce::String percussionType   { "percussion" };
    static inline const juce::String retainNotes      { "RetainNotes" };
    static inline const juce::String retainIntervals  { "RetainIntervals" };
    static inline const juce::String drumKitNotes     { "36, 38, 42, 49, 43, 45, 70, 51" };

    TuningEntry();

    /** A new parentless tuning with the defaults (Major in G, octave 2), then setType (type); a
        "percussion" tuning also gets the drum notes. */
    static juce::ValueTree createPercussion (const juce::String& tuningType);

    juce::String getName() const                    { return name.get(); }
    juce::String getType() const                    { return type.get(); }
    juce::String getKey() const                     { return key.get(); }
    int getMidiOctave() const                       { return midiOctave.get(); }
    juce::String getIntervals() const               { return intervals.get(); }
    juce::String getTuning() const                  { return tuning.get(); }
    juce::String getTranspositionType() const       { return transpositionType.get(); }

    static juce::String getName (const juce::ValueTree& tuningTree);
    static juce::String getKey (const juce::ValueTree& tuningTree);

    /** True when the name does not contain "Major" (case-sensitive; the empty name is minor). */
    bool isMinor() const;
    static bool isMinor (const juce::ValueTree& tuningTree);

    void setName (const juce::String& newName)      { name.set (newName, true); }
    void setNameForScaleIndex (int scaleIndex);

    /** Only "tonal" and "percussion" are taken; a percussion entry without notes gets the drum notes. */
    void setType (const juce::String& newType);
    /** Only "RetainNotes" and "RetainIntervals" are taken. */
    void setTranspositionType (const juce::String& newType);

    /** Each stores the value with notifySelf = recompute, then, when recompute, runs updateNotes (true). */
    void setKey (const juce::String& keyName, bool recompute);
    void setIntervals (const juce::String& intervalsText, bool recompute);
    void setMidiOctave (int octave, bool recompute);

    /** setKey (the flat name of pitch % 12, true); a negative pitch gives the empty key text. */
    void setKeyFromPitch (int pitch);

    /** Stores a tuning text (unchanged, not reformatted) and derives the rest from it; refused
        unless it gives exactly eight values 0 to 127. */
    void computeNotes (const juce::String& notesText, bool notifySelf);

    /** Recomputes a tonal entry's notes from its octave, key and intervals (all three present). */
    void updateNotes (bool notifySelf);

    /** The notes a preset's tuning takes under a song's scale and key (stores nothing): a tonal
        preset keeps its octave and, when pentatonic under a song that is not, its pentatonic
        character (the library's Major or Minor Pentatonic); key and otherwise scale come from the
        song. A percussion preset, or no song tuning, keeps the preset's notes. The library is the
        given tree when valid, else the "TuningLibrary" child of the root of either tuning's tree. */
    static juce::String setFromLibrary (juce::ValueTree presetTuning, juce::ValueTree songTuning,
                                        juce::ValueTree library);

    /** Pattern events (base64 run of 8-byte records) written in the source tuning, carried into
        this one: byte 3 of every note record (low nibble of byte 0 clear, duration in bytes 6-7 not
        0) goes through mapNote with this entry's transposition type, both scales in the source's
        octave. Returned unchanged when this wrapper is unbound, the text empty or the source
        invalid; a trailing partial record is kept as it is. */
    juce::String retunePatternData (const juce::String& base64, const juce::ValueTree& sourceTuning) const;

    // Called only when set, with the property's current text.
    TextCallback onNameChanged;
    TextCallback onTypeChanged;
    TextCallback onKeyChanged;
    TextCallback onTuningChanged;
    TextCallback onIntervalsChanged;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;

private:
    TreeProperty<juce::String> name                 { *this, Ids::name };
    TreeProperty<juce::String> type                 { *this, Ids::type };
    TreeProperty<juce::String> key                  { *this, Ids::key };
    TreeProperty<int> midiOctave                    { *this, Ids::midiOctave };
    TreeProperty<juce::String> intervals            { *this, Ids::intervals };
    TreeProperty<juce::String> tuning               { *this, Ids::tuning };
    TreeProperty<juce::String> transpositionType    { *this, Ids::transpositionType };
};
