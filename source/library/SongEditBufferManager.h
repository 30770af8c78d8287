#pragma once

#include "comm/state/CommProperties.h"
#include "content/TuningEntry.h"
#include "content/TuningLibrary.h"
#include "device/KiruDeviceProperties.h"
#include "library/LibraryContext.h"
#include "library/PresetBuffer.h"
#include "library/PresetLibrary.h"
#include "library/SongEditBufferInterface.h"
#include "library/SongEntry.h"
#include "library/SongLibrary.h"
#include "shell/FileReplacementQueue.h"
#include "shell/QuitHold.h"

#include <array>
#include <functional>

/**
    The edit buffer: the computer's copy of the song loaded on the connected device, kept in step
    with the device tree ("Kiru") in both directions. It is one song, "--EditBuffer--" until the
    device names it, and one PresetBuffer per play mode; the song tree and the four preset trees
    are children of the device instance's run-time tree, the song first, the presets in mode order.

    Device to buffer: callbacks on this manager's own device wrapper and on its patch and loop
    wrappers copy every song or preset value the device changes into the buffer, whatever the link
    state. Buffer to device: the manager listens to the song and preset trees and, only while the
    device is connected, writes each edit the device knows of back into the device tree (where the
    command layer sends it) and marks the buffer modified. The song tuning's name and key, and each
    preset buffer's tuning, reach the device in any link state. Both directions write only changed
    values, so every echo ends after one round.

    Saving writes over the library song of the edit song's uuid when there is one that is not
    read-only: its file takes the device's tempo, tuning and parts, and keeps the library song's
    name, words, tags and cover. Such a song that has no file of its own yet (one the library
    knows only on the device) gets one in the user's "Songs" folder, under its own name and uuid.
    Otherwise it writes a new song file into the user's "Songs" folder (the one the song manager
    watches), named after the song and a new uuid, and puts the song into the library at once;
    the edit song takes its new identity only once the file is written. A save that writes nothing is reported in the flags' saveStatus in words for the user
    (the song's name and why: 'The song "X" was not saved: No space left on device.') and logged
    with the path it could not write, never passed off as done; the file it would have replaced
    stays whole. Every save, written or not, ends with its saveStatus.

    The save's tree work (the copy, its name, uuid and text) is done on the message thread when
    the save starts; the file is written on the "SongSave" thread (FileReplacementQueue), and what
    follows a written file (the edit song's identity, the library, saveStatus, the log) is done
    back on the message thread. One save at a time: a save asked while another is being written
    starts once that one has ended, so it finds the song the first one made and writes over it
    rather than making a second file. While a save runs or waits, a quit is held (at most
    saveQuitBoundMs); when that bound passes while a write hangs, each save waiting behind it is
    answered and logged as not saved. Destroying the manager logs the write that had not ended
    (its file) and each save still waiting, waits for that write (at most the queue's bound) and
    calls nothing back.

    Each part's "PresetRef" names the preset the device plays in it: the file the program last
    assigned to the part's slot, else the library preset of the part carrying the name the
    device shows; a preset the library does not hold keeps the device's name for it and no file.
    It follows the slot assignments and the device's preset names, and is renewed before every
    save, so a saved song keeps its sounds.

    Message thread only, like every tree it touches (docs/device-tree-threads.md), but for the
    song file's write; no lock of its own.
*/
class SongEditBufferManager : public juce::ValueTree::Listener
{
public:
    struct Ids
    {
        /** On the flags' tree: why the last save wrote nothing (heard at every save, even when
            unchanged), or empty after a save that wrote its file. */
        static inline const juce::Identifier& saveStatus = SongEditBufferInterface::Ids::saveStatus;
    };

    /** The longest a quit waits for the saves. */
    static constexpr int saveQuitBoundMs = 30000;

    /** The edit song's name until the device names it. */
    static inline const juce::String editBufferSongName { "--EditBuffer--" };

    /** Builds the edit song (fresh uuid) and the four preset buffers; nothing is bound. */
    SongEditBufferManager();
    ~SongEditBufferManager() override;

    /** Binds to the device instance's run-time tree (the persistent tree is not used), installs
        every binding and fills the buffer from the device tree. Once. */
    void setupBindings (juce::ValueTree persistentTree, juce::ValueTree runtimeTree);

    /** The edit song and the preset buffers take the device tree's current song. */
    void loadFromDevice();

    /** Saves the buffer into the library (see the class comment): starts the save, or, while
        one is being written, has it wait for that one. */
    void onSaveEditBufferToLibrary();
    /** A save is being written or waits for one: its saveStatus is still to come. */
    bool isSaving() const noexcept                                  { return saveBeingWritten || savesWaiting > 0; }
    /** Hands the library song of the edit song's uuid to copySongMetaData, then syncs the song
        settings; both change nothing yet. */
    void onLoadMetaDataFromLibrary();

    /** The library song with the edit song's uuid; invalid when there is none. */
    juce::ValueTree findLibrarySong() const;
    /** The edit song's name, or "New Song" when it has none. */
    juce::String getSaveName() const;
    /** True when a library song has exactly this name. */
    bool isSongNameTaken (const juce::String& name) const;

    /** True for a change of a tuning: a "TuningEntry" tree, or one of the tuning's properties. */
    static bool isTuningChange (const juce::ValueTree& tree, const juce::Identifier& property);

    /** The device's rootNote for a tuning's key: its pitch class 0 to 11, -1 for an empty or
        unknown key. */
    static int rootNoteForKey (const juce::ValueTree& tuning);

    /** The folder saved songs go to: the user's "Songs" folder below Veltrano/Common. */
    static juce::File getSaveFolder();

    SongEntry& getEditSong() noexcept                               { return editSong; }
    PresetBuffer& getPresetBuffer (KiruMode::ModeId mode)           { return *findBuffer (mode); }
    SongEditBufferInterface& getFlags() noexcept                    { return editBufferFlags; }
    /** The queue the song files are written through (a test holds it with a write of its own). */
    FileReplacementQueue& getSaveQueue() noexcept                   { return saveQueue; }
    QuitHold& getSaveQuitHold() noexcept                            { return saveQuitHold; }

    /** Buffer to device (see the class comment). */
    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

private:
    // The binding tables (SongEditBufferBindings.cpp): each row installs one binding.
    struct RootRow;
    struct TuningRow;
    static const RootRow* rootRows (size_t& count);
    static const TuningRow* tuningRows (size_t& count);

    void bindDeviceProperties();
    static void bindSynthPatch (KiruSynthPatch& device, KiruSynthPatch& buffer);
    static void bindDrumPatch (KiruDrumPatch& device, KiruDrumPatch& buffer);
    static void bindCymbalPatch (KiruCymbalPatch& device, KiruCymbalPatch& buffer);
    static void bindShakerPatch (KiruShakerPatch& device, KiruShakerPatch& buffer);
    static void bindLoopData (KiruLoopData& device, KiruLoopData& buffer);
    void bindTunings();

    void sendModeTuning (PresetBuffer& buffer, const juce::String& tuningText);
    /** The song tuning's key for the device's root note (the flat name of its pitch class, notes
        recomputed); a negative one leaves the key empty and the notes as they are. */
    void setSongKeyFromRootNote (int rootNote);
    void sendPresetChange (PresetBuffer& buffer, const juce::ValueTree& changedTree, const juce::Identifier& property);
    void sendSongChange (const juce::ValueTree& changedTree, const juce::Identifier& property);

    /** The first buffer of the mode, or null. */
    PresetBuffer* findBuffer (int mode) const;

    /** Starts the saves that wait, one at a time, while none is being written; lets a held
        quit go on once none is left. */
    void startWaitingSaves();
    /** Each save still waiting ends as not saved and is logged; with `answer`, also answered
        (saveStatus), for the views to show while they are there. */
    void giveUpWaitingSaves (bool answer);
    void startSave();
    void saveAsNewSong();
    /** Into the library song's own file, or its first one when it has none. */
    void saveIntoLibrarySong (juce::ValueTree librarySong);
    /** Writes the song's file on the save thread; then, back on the message thread, `written`
        runs when the write succeeded, else the failure is reported, and the next save starts. */
    void writeSong (SongEntry& saved, const juce::File& file, const juce::String& songName, std::function<void()> written);
    /** Logs the message (and the detail, a path say, when given) and answers the save with the
        message, which the user reads. */
    void reportSaveFailure (const juce::String& message, const juce::String& detail = {});

    /** The file name of the preset the device plays in the buffer's mode; empty when unknown. */
    juce::String presetFileNameFor (const PresetBuffer& buffer);
    /** The edit song part's reference: the device's preset name and that file (empty when unknown). */
    void refreshPresetReference (const PresetBuffer& buffer);
    void refreshPresetReferences();
    void listenToBufferTrees();

    juce::ValueTree runtimeTree;
    CommProperties commProperties;
    KiruDeviceProperties deviceProperties { KiruDeviceProperties::Ids::treeType };
    SongEditBufferInterface editBufferFlags;
    LibraryContext libraryContext;
    SongLibrary songLibrary;
    PresetLibrary presetLibrary;
    TuningLibrary tuningLibrary;
    SongEntry editSong;
    TuningEntry songTuning;
    TuningEntry songTuningWriter;
    std::array<PresetBuffer, 4> presetBuffers { PresetBuffer (KiruMode::Drums), PresetBuffer (KiruMode::Bass),
                                                PresetBuffer (KiruMode::Chords), PresetBuffer (KiruMode::Lead) };
    std::array<PresetBuffer*, 4> buffersByMode { &presetBuffers[0], &presetBuffers[1], &presetBuffers[2], &presetBuffers[3] };

    // The handles this manager listens through, registered at set-up (a listener belongs to the
    // handle it was added to, so they must live as long as the registration).
    juce::ValueTree listenedSong, listenedLoadedPresets;
    std::array<juce::ValueTree, 4> listenedPresets, listenedPresetTunings;

    bool saveBeingWritten = false;
    juce::File fileBeingWritten;
    int savesWaiting = 0;
    QuitHold saveQuitHold { "the song's save", saveQuitBoundMs };
    // Last, so that it goes first: the write that runs ends before anything it calls back goes.
    FileReplacementQueue saveQueue { "SongSave" };

    JUCE_DECLARE_NON_COPYABLE (SongEditBufferManager)
};

/** What a library song and the edit song take over from each other: nothing yet, whatever the
    trees hold (the library song, the edit song, the tuning library). */
void copySongMetaData (const juce::ValueTree& librarySong, const juce::ValueTree& editSong, const juce::ValueTree& tuningLibrary);
