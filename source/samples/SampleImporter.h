#pragma once

#include "device/KiruMode.h"
#include "engine/EngineAudioSource.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

/**
    Turns one audio file (an imported file or a fresh recording) into the sample instrument of an
    engine part and, on request, into a new user preset: the first 20 seconds of the file's first
    channel become the instrument; the save clones the mode's template preset from the shared
    "Common" folder, puts the part's sound, a new uuid, the name and the user-preset texts into
    it and writes it to the user's Presets folder of the mode, the sample pool files to
    SamplePools/User.

    A save is savePreset: importMelodic of the last file, beginImport, createPatchData, each only
    after the one before succeeded. Drums has no sample instrument, so a save in Drums is made as
    Lead throughout.

    Every source becomes 48 kHz audio before it is an instrument (PoolRate), so it keeps its
    pitch and length in the pool.

    A preset is made only once every one of its sounds is written whole: when a sample cannot be
    written nothing of the set is left, no preset is written, and when the preset file cannot be
    written the samples just written go again. The source file is never touched. Failures are
    logged (source "SampleImporter") and returned as false; nothing is shown from here, but
    getLastError says in the user's words why a save failed where the disk was the reason.
    Listeners get an asynchronous change message after each preset written. Message thread.
*/
class SampleImporter : public juce::ChangeBroadcaster
{
public:
    static inline const juce::String logSource { "SampleImporter" };
    static inline const juce::String presetExtension { ".veltpreset" };
    static inline const juce::String coverImageName { "User_16b5545b4f1b42379c14815d73209225.png" };
    static inline const juce::String userPoolName { "User" };
    static constexpr double maxSeconds = 20.0;
    static constexpr int maxFileNameLength = 77;

    /** The engine is not owned and must outlive the importer. */
    explicit SampleImporter (EngineAudioSource& engine);
    ~SampleImporter() override;

    bool importMelodic (const juce::String& path, const juce::String& sampleName, KiruMode::ModeId mode);
    bool beginImport (const juce::String& name);
    bool createPatchData (KiruMode::ModeId mode, const juce::String& templatePrefix);
    void discardPendingSamplePool();

    /** The whole save of the last file under the name; the mode that it is made as is
        saveModeFor (mode). */
    bool savePreset (const juce::String& name, KiruMode::ModeId mode, const juce::String& templatePrefix);

    /** Lead for Drums, the mode itself otherwise. */
    static KiruMode::ModeId saveModeFor (KiruMode::ModeId mode) noexcept;

    /** The first 20 seconds of the file's first channel. */
    bool readAudioFile (const juce::String& path, juce::AudioBuffer<float>& buffer, float& sampleRate);

    /** The first file in the shared Presets folder of the mode matching the prefix's pattern,
        else any preset there; empty when there is none. */
    juce::String findTemplatePreset (KiruMode::ModeId mode, const juce::String& prefix) const;
    static juce::String makeTemplatePattern (const juce::String& prefix);
    bool createPresetFromTemplate (KiruMode::ModeId mode, const juce::String& templatePath, const juce::ValueTree& soundPreset);

    /** The pool folder the sound's first sample lies in, when it exists below SamplePools;
        empty otherwise. */
    juce::String findSamplePoolFolder (const juce::ValueTree& soundPreset) const;

    juce::File getUserCommonFolder() const              { return userCommonFolder; }
    juce::File getSharedCommonFolder() const            { return sharedCommonFolder; }
    juce::String getPresetName() const                  { return presetName; }
    juce::Uuid getPresetUuid() const                    { return presetUuid; }

    /** Why the last save failed, for the user, when its files were the reason: what could not
        be written, the folder and why ("The disk is full: its samples could not be written to
        <folder> (No space left on device)."). Empty after a save that succeeded or failed for
        another reason (no template, an empty name). */
    juce::String getLastError() const                   { return lastError; }

    juce::String lastSourceFile;
    juce::String pendingSampleName;
    juce::String samplePoolFolder;
    juce::String savedPresetFile;

private:
    EngineAudioSource& engine;
    juce::File userCommonFolder;
    juce::File sharedCommonFolder;
    juce::String presetName;
    juce::Uuid presetUuid;
    juce::String lastError;

    juce::File getSamplePoolsFolder() const             { return userCommonFolder.getChildFile ("SamplePools"); }
    /** The folder of the file a write failure names; the fallback when it names none. */
    static juce::File failedFolderOf (const juce::Result& failure, const juce::File& fallback);

    JUCE_DECLARE_NON_COPYABLE (SampleImporter)
};
