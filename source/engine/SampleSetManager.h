#pragma once

#include "engine/RefCountedBuffer16.h"
#include "engine/dsp/SampleSet.h"
#include "engine/SampleFileReader.h"
#include "engine/SamplePoolFolders.h"
#include "engine/SampleSetUtilities.h"
#include "engine/SampleSetWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct RangeLevelAnalysis;

/**
    The sample set of one engine part (0..3): a child tree "p<part>.sampleset" of the owner's state
    tree holding one SampleSet tree, the part's 96 slots of 16-bit audio, and the engine record
    built from both.

    The manager listens to its subtree and follows every change: range lists are parsed, sounds are
    read from their files (WAV, AIFF, FLAC, Ogg Vorbis, MP3; only the first channel), import gains
    and pitches applied. Changes are coalesced: one handover per message-loop turn hands the record
    and its 96 data pointers to the sample-set callback. The callback returns only once the engine
    has switched to them, so the manager then edits the other record of its double buffer and
    releases the buffers the engine has let go of (heldBuffers keeps them until then).

    Threads: everything here runs on its owner's thread and takes no lock. On the message thread
    a change is handed over at the next turn of the message loop; an owner on another thread (the
    export) calls handOverNow after its changes, and no message ever touches the manager there.

    Errors go to errorCallback (called only when set) with setTreeType as their prefix; the owner
    logs them (the manager is also built without the shell, for fuzzing).

    Sample files are others' work: a start past the end, a rate of 0 or above 768 kHz, or a length
    the file cannot hold make the file "couldn't open"; at most ten minutes are read; fileName,
    pool and subdirectory must each be one path component.

    Its parts, held by value: SamplePoolFolders says where a set's files lie, SampleFileReader
    reads them, and SampleSetWriter writes a set's samples for a preset. What stays here is the
    live set itself: following the tree, the slots' audio, the double-buffered record and its
    handover, and the edits that reshape a set (sample instruments, range repair, levelling),
    which work on those directly.
*/
class SampleSetManager : public juce::ValueTree::Listener,
                         public juce::AsyncUpdater,
                         public SampleSetUtilities
{
public:
    using SampleSetCallback = std::function<void (int part, const stSampleSet* set, const int16_t* const* data)>;

    /** Attaches to (or creates) the part's child of parent, reads every sample and hands the
        record over at once, so the engine has one before the constructor returns. */
    SampleSetManager (juce::ValueTree parent, int part, SampleSetCallback sampleSetCallback);
    ~SampleSetManager() override;

    /** Appends a folder in which pools are looked for, unless it is already listed. */
    void addPoolDirectory (const juce::String& path);
    void setUserPoolName (const juce::String& name);

    /** Receives error texts; called only when set. */
    std::function<void (const juce::String&)> errorCallback;

    /** Replaces the set by a copy of source whose local samples lie in localDirectory. False,
        reported, when the folder is missing (for a set with local samples) or not every sample
        was read. */
    bool loadSampleSet (const juce::String& localDirectory, const juce::ValueTree& source);

    /** Removes every sound (emptying their slots) and resets the range lists to one range, one
        layer on slot 0; the name stays. */
    void clearSampleSet();

    void setName (const juce::String& name);
    juce::String getName() const;

    /** Writes the set's samples as 16-bit mono WAV files into a pool folder (a folder directly in
        one of the pool directories: into a subfolder named after the set) or a local folder, and
        returns the tree a preset stores (no localDirectory, no import children).

        The set is written whole or not at all: every file is written beside its place first and
        takes it only once all are written. When one cannot be written (a full disk, a folder
        that cannot be made), the error is reported with the file and why, the files new to the
        folder are removed, the earlier ones are left byte for byte, the live tree keeps its
        names and the result is an invalid tree; getLastWriteResult says why. An invalid tree,
        with nothing failed, when there is no SampleSet. (SampleSetWriter) */
    juce::ValueTree writeSampleSet (const juce::String& folder);

    /** How the last writeSampleSet ended: ok, or why it failed, as a file replacement says it
        ("Cannot write "<path>": No space left on device"). */
    juce::Result getLastWriteResult() const;

    /** Takes back the files the last writeSampleSet added (the files it created, and its folder
        when it made it and nothing else came into it), for a preset that could not be saved
        after its samples were. Files it replaced keep their new content; the live tree keeps
        its names, which a later write writes again. */
    void removeLastWrite();

    /** Cuts, levels and pitches one recording (audio is changed in place) and fills the set with
        it and its octave copies, one range each. False, with nothing changed, when no sound is
        found. */
    bool createSampleInstrument (juce::AudioBuffer<float>& audio, float sampleRate, const juce::String& name);

    /** Drops layers and ranges whose samples are missing and, unless keepRanges, extends the set
        with octave copies until its top sample sounds at 10 kHz. False when the set is empty. */
    bool autoFillRanges (bool keepRanges);

    /** Levels the velocity layers of one range (negative: every range) through the import gains. */
    void normalizeRange (int range);

    /** Passes text to errorCallback when one is set. */
    void reportError (const juce::String& text);

    /** A reader for a sound file the checks above pass (format, rate, a length the file can
        hold); null otherwise. */
    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file);

    /** The first pool folder of that name among the pool directories; an empty path when none. */
    juce::File findPoolDirectory (const juce::String& name) const;

    /** What the manager edits now: the record of the next handover and its slot audio. */
    const stSampleSet& getCurrentRecord() const noexcept { return records[current].set; }
    const RefCountedBuffer16* getSlot (int slot) const;
    juce::ValueTree getSampleSetTree() const { return setTree.getChildWithName (sampleSetType); }
    juce::Identifier getSetTreeType() const { return setTreeType; }
    int getLoadedCount() const noexcept { return loadedCount; }

    /** Hands over a change still waiting for its handover, at once and on the calling thread
        (the owner's); nothing when none waits. */
    void handOverNow();

    /** Handovers made so far (the constructor's included). */
    int getHandoverCount() const noexcept { return handoverCount; }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void handleAsyncUpdate() override;

private:
    /** One half of the double buffer: the record with its own info and data-pointer arrays. */
    struct Record
    {
        stSampleSet set;
        stSampleInfo info[stSampleSet::numSlots] = {};
        const int16_t* data[stSampleSet::numSlots] = {};
    };

    /** A change is ready for the engine: handed over by the message loop, or by handOverNow. */
    void triggerHandover();
    void attach (juce::ValueTree parent);
    void reloadAllSamples();
    void parseRangeLists();
    void loadSampledSound (juce::ValueTree sound);
    void reportUnreadable (juce::ValueTree sound, const juce::File& file);

    /** Loop points inside the sample: a start at or past the end goes to 0, an end past the
        frame after the last to that frame. */
    void sanitiseLoop (juce::ValueTree sound, stSampleInfo& info, bool writeBack);

    bool prepareInstrumentSource (juce::AudioBuffer<float>& audio, float sampleRate, int& start, int& end);
    /** autoFillRanges' steps. The range's layers without audio go (their velocity span joins a
        neighbour's); the lowest pitch of those left, none when no layer has audio. */
    std::optional<float> dropSilentLayers (int range);
    /** The range goes and those above move down. */
    void removeRange (int range);
    /** A range above the last one (range) that plays its widest layer an octave up, from a
        sample already there or a copy at half the rate; false when none can be made. */
    bool addRangeAbove (int range, int note, float lowestPitch);
    bool addOctaveRange (int r, int u);
    void applyLevel (const RangeLevelAnalysis& analysis, int range);
    void runAutomation (const juce::ValueTree& operation);
    void copyRecordForEditing();

    /** Up to six significant digits, as pitches are stored. */
    static juce::String numberText (double value);

    Record& editRecord() noexcept { return records[current]; }

    juce::Identifier setTreeType;
    juce::ValueTree setTree;
    SamplePoolFolders folders;
    SampleFileReader fileReader;
    SampleSetWriter writer { *this, folders };
    SampleSetCallback sampleSetCallback;
    int part = 0;
    RefCountedBuffer16::Ptr slots[stSampleSet::numSlots];
    juce::ReferenceCountedArray<RefCountedBuffer16> heldBuffers;
    Record records[2];
    int current = 0;
    int loadedCount = 0;
    int handoverCount = 0;
    bool handoverPending = false;
};
