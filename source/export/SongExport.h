#pragma once

#include "export/ExportFileChooser.h"
#include "export/ExportProperties.h"
#include "export/OfflineSongRender.h"
#include "export/SongRenderEngine.h"
#include "engine/EngineAudioSource.h"
#include "library/SongEntry.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <memory>

/**
    One export of a song to a Standard MIDI File (".mid"), a 24-bit stereo WAV file (".wav") or an
    MP4 video (".mp4"), on its own thread "SongExport".

    Message thread: bindTrees, then start. start checks the song, copies it deep, loads the presets
    it names into the export's own engine, proposes a file in the user's documents folder and asks
    the file chooser. A chosen file starts the thread; a dismissed chooser, or a song start
    refuses, calls onNotStarted instead (a refused song also posts "failed", and getFailure says
    why). A preset's samples come from the sample pools of the content folders (setContentFolders);
    what could not be loaded is listed by getSoundProblems and logged, and the part plays what the
    engine has.

    Export thread: builds the tracks, renders and writes, then posts exactly one final status
    ("success", "failed" or "cancelled") and calls the completion callback with the target file;
    after a failure getFailure gives the reason in the program's words (a full disk names the
    folder).
    It writes into a temporary sibling of the target and replaces the target only when everything
    was written and checked, so a failed or cancelled export leaves an earlier file as it was and
    no partial file behind. The WAV kind streams its render into that file as it goes, and the
    video kind into its encoder (a write that fails stops the render), so neither holds the song's
    sound in memory whole.

    Threads: the export thread reads only its own copies (song, presets, engine) and touches no
    shared tree: every write to the "Export" tree is posted to the message thread with a copy of
    the tree's handle, never with this object, so the posts stay safe after it is gone. The
    chooser answers through a weak reference. Raising exportCancel, or destroying the object,
    sets the cancel flag that the build, render and encode loops test between blocks; the
    destructor then waits for the thread (bounded).
*/
class SongExport : public juce::Thread
{
public:
    struct Kind
    {
        juce::String type, suffix, title, pattern;
        int stageCount;
    };

    /** The kind of an export type; anything but "audio" and "video" is MIDI. */
    static Kind kindOf (const juce::String& exportType);

    /** <the user's documents folder>/<legal file name of songName><suffix of the type>; never
        outside that folder, never in the program's library folders. No folder is made. */
    static juce::File proposedFile (const juce::String& songName, const juce::String& exportType);

    /** 4 x the largest nBars (0..65535) of the song's four play modes. */
    static juce::int64 songBeats (const juce::ValueTree& songTree);

    /** The last tick of the song's tracks at the repeat count: N x (P - 1), P = 480 x beats. */
    static juce::int64 lastTickOf (const juce::ValueTree& songTree, int repeatCount);

    /** The bytes of loop events a render plays of the loop tree: writeIndex, at most the decoded
        eventData. */
    static juce::int64 loopEventBytes (const juce::ValueTree& loopTree);

    /** Why the song cannot be exported (no song, nothing recorded in any part, an unusable tempo,
        a loop larger than the looper's event memory, too long for the type) at the repeat count;
        empty when it can. */
    static juce::String checkSong (const juce::ValueTree& songTree, const juce::String& exportType, int repeatCount);

    static juce::Image loadStillImage();

    SongExport();
    ~SongExport() override;

    void bindTrees (juce::ValueTree applicationTree, juce::ValueTree deviceTree);

    /** The chooser start asks; without one, start does not start. */
    void setFileChooser (std::unique_ptr<ExportFileChooser> chooser);

    /** Replaces the engine the render plays into (tests record what it is given). */
    void setRenderEngine (std::unique_ptr<SongRenderEngine> engineToUse);

    /** The folders whose "SamplePools" hold the pools the presets' samples name: the shared
        content and the user's library (each laid out as a "Common" folder); a sample without a
        pool lies in the library's "User" pool. Without a call, the program's own two "Common"
        folders. An empty File is left out. */
    void setContentFolders (const juce::File& sharedContent, const juce::File& userLibrary);

    /** What start could not load of the sounds of the presets it found, one line each: a pool
        that none of the content folders holds, a sample file that does not read, a patch the
        engine refused. Those parts play with what the engine has. Message thread, after start. */
    const juce::StringArray& getSoundProblems() const noexcept    { return soundProblems; }

    /** The presets the song names that the library lacks, one line each (their parts play the
        engine's default sound). Message thread, after start. */
    const juce::StringArray& getMissingPresets() const noexcept   { return missingPresets; }

    /** Why the last start refused the song, or why its run failed, in the program's words;
        empty after a success, a cancel or a dismissed chooser. Message thread, once onNotStarted
        or the completion callback has been called (the run writes it before the callback). */
    juce::String getFailure() const                               { return failure; }

    /** Called on the message thread when start ends without starting the thread. */
    std::function<void()> onNotStarted;

    /** Message thread only. */
    void start (const juce::String& exportType, juce::ValueTree songTree, int repeatCount,
                std::function<void (const juce::File&)> onFinished);

    /** The song's tracks (Lead, Chords, Bass, Drums), format 1, 480 ticks per beat, a set-tempo
        event at 0 in the Lead track and the end of every track at N x (P - 1). */
    juce::MidiFile buildMidiFile();

    void run() override;

private:
    bool loadPartPreset (int part, KiruMode::ModeId mode);
    /** The "SamplePools" folders the engine looks in, the shared content's first. */
    juce::Array<juce::File> samplePoolFolders() const;
    void postStatus (const juce::String& status);
    void postProgress (float fraction);
    /** The MIDI stage: the song's tracks; then "exporting" is posted. */
    juce::Array<juce::MidiMessageSequence> buildTracks();

    bool writeMidi (const juce::File& file, juce::String& error);
    bool writeAudio (const juce::File& file, juce::String& error);
    bool writeVideo (const juce::File& file, juce::String& error);

    juce::ValueTree presetLibraryTree;
    juce::ValueTree song;
    EngineAudioSource engine;
    std::unique_ptr<SongRenderEngine> renderEngine;
    ExportProperties exportState;
    juce::ValueTree exportTree;
    std::atomic<bool> cancelRequested { false };

    juce::File targetFile;
    juce::String exportType;
    float tempo = 120.0f;
    int repeatCount = 1;
    int stageCount = 1;
    int stagesDone = 0;

    juce::File sharedContentFolder, userLibraryFolder;
    bool contentFoldersGiven = false;
    juce::StringArray soundProblems, missingPresets;
    juce::String failure;

    std::unique_ptr<ExportFileChooser> fileChooser;
    std::function<void (const juce::File&)> onExportFinished;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SongExport)
    JUCE_DECLARE_NON_COPYABLE (SongExport)
};
