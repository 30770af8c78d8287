#pragma once

#include "engine/EngineAudioSource.h"
#include "library/MediaLocations.h"
#include "library/PresetEntry.h"
#include "samples/SampleAuditionController.h"
#include "samples/SampleImporter.h"
#include "samples/SampleRecordController.h"
#include "shell/RuntimeRootProperties.h"
#include "ui/framework/SolvaneFullView.h"
#include "ui/perform/AudioLevelComponent.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <vector>

/**
    The "SAMPLE" page: turns a sound from the computer into a user preset. The user records up to
    20 s from the audio input with the large record button, or picks an audio file with the import
    button; the page loads the sound into its own engine as the Lead part's sample instrument,
    plays it from the device's pads through the computer (the audition) and opens the "Save Preset
    Dialog". SAVE has the importer write the pool and the preset file, files the preset in the
    library and its location, and 1250 ms later announces it with "Preset Created", whose "Open"
    leads (1250 ms later again) to the preset's metadata editor. Every dialog opens from the
    bottom, transparent, so the audition goes on under it.

    While the page is visible the device's own sound (speakerEnable) is off; hiding the page, its
    destruction and the system's quit request turn it on again. Hiding also ends the audition and
    any recording; a recording ended so opens nothing and leaves the button off.

    A save in Drums (which no sample can be) is made as Lead throughout: file, filing, location and
    announcement. A file the importer cannot read shows "Unable to read audio file." and opens
    nothing.

    A save that fails adds nothing and keeps the recording or the file: 1250 ms later the save
    dialog opens again with the sound and the name given, under "Error creating new preset."
    and, where the disk was the reason, what could not be written where and why. A recording
    whose folder has room for less than a minute says so in the title during the take; one that
    the full disk stops is offered as far as it got, under the reason.

    Threads: everything on the message thread; the engine renders on the audio thread, the
    recorder writes on its own. Delayed steps hold a safe pointer and do nothing once the page is
    gone.
*/
class SampleView : public SolvaneFullView,
                   private juce::Timer
{
public:
    /** Runs the work after the delay on the message thread (juce::Timer::callAfterDelay here;
        tests hold the work and run it by hand). */
    using DelayedCall = std::function<void (int delayMs, std::function<void()> work)>;

    static inline const juce::String logSource { "SampleView" };
    static constexpr int defaultRecordingLimitMs = 20000;
    static constexpr int meterRefreshMs = 33;
    static constexpr int followUpDelayMs = 1250;
    static inline const juce::String templatePrefix { "Kiru" };
    static inline const juce::String titleText { "RECORD AUDIO" };

    static inline const juce::String auditionFailedText { "Unable to audition preset.\nPlease check your audio device settings." };
    static inline const juce::String unreadableFileText { "Unable to read audio file." };
    static inline const juce::String saveFailedText { "Error creating new preset." };

    SampleView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~SampleView() override;

    void recordButtonStateChanged();
    void chooseFileToImport();
    /** What the file chooser's completion does with its choice; nothing for an empty choice or
        one that is no existing file. */
    void importChosenFile (const juce::File& file);
    bool loadSampleForAudition (const juce::String& path);
    /** The dialog for the loaded file, proposing the name, or the file's name before its
        first "_" when none is given. */
    void openSavePresetDialog (const juce::String& path, const juce::String& name = {});
    /** The dialog's SAVE action. */
    void savePreset (juce::ValueTree context);
    /** Records the saved preset's sample files in the sample locations. */
    void recordSavedSamples (const PresetEntry& entry);
    void showPresetCreated (KiruMode::ModeId mode, const juce::String& name, const juce::Uuid& uuid);
    void openPresetMetadataEditor (KiruMode::ModeId mode, const juce::Uuid& uuid);
    void showErrorMessage (const juce::String& text);
    /** The dialog's preview: note ons (velocity 127, channel 1) of the active mode's notes when
        down; when up, note offs of exactly the notes pressed. */
    void playPreview (bool down);

    /** The preview's notes for a mode: Bass 48; Chords 48, 55, 60, 64; Lead 60; any other 48. */
    static std::vector<int> previewNotesFor (int mode);

    void visibilityChanged() override;
    void resized() override;

    //==============================================================================================
    // For the start view, the registry and the tests

    DelayedCall delayedCall;
    /** Where the preview's MIDI goes: the audition's MIDI input, as if from the device. */
    std::function<void (const juce::MidiMessage&)> previewOutput;
    /** The recording limit; the tests shorten it. */
    int recordingLimitMs = defaultRecordingLimitMs;

    juce::DrawableButton& getRecordButton() noexcept            { return recordButton; }
    juce::DrawableButton& getImportButton() noexcept            { return importButton; }
    juce::Label& getTitleLabel() noexcept                       { return titleLabel; }
    AudioLevelComponent& getLevelMeter() noexcept               { return levelMeter; }
    SampleImporter& getImporter() noexcept                      { return importer; }
    SampleRecordController& getRecordController() noexcept     { return recordController; }
    SampleAuditionController& getAuditionController() noexcept { return auditionController; }
    EngineAudioSource& getEngine() noexcept                     { return engine; }
    juce::AudioSourcePlayer& getAudioSourcePlayer() noexcept    { return audioSourcePlayer; }
    bool isRecordingTimerRunning() const noexcept               { return isTimerRunning(); }
    int getRecordingTimerInterval() const noexcept              { return getTimerInterval(); }
    /** The recording limit falling due. */
    void recordingLimitReached()                                { timerCallback(); }

private:
    enum class LoadResult { auditioning, unreadable, noAudition };

    void timerCallback() override;
    LoadResult loadSample (const juce::String& path);
    /** Runs the work on this page after the delay, unless the page is gone by then. */
    void afterDelay (int delayMs, std::function<void (SampleView&)> work);
    void openDialogDescriptor (juce::ValueTree descriptor);
    void stopRecordingQuietly();
    void recordingStoppedByItself();
    /** After a stop: the recording is loaded and offered, with why it ended when it was cut. */
    void recordingEnded();
    void releasePreviewNotes();
    void loadAndOffer (const juce::String& path);

    juce::Label titleLabel;
    juce::DrawableButton importButton { "importButton", juce::DrawableButton::ImageFitted };
    juce::DrawableButton recordButton { "recordButton", juce::DrawableButton::ImageFitted };
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::SharedResourcePointer<juce::AudioDeviceManager> audioDeviceManager;
    juce::AudioSourcePlayer audioSourcePlayer;
    EngineAudioSource engine;
    SampleImporter importer { engine };
    SampleRecordController recordController { *audioDeviceManager, audioSourcePlayer };
    SampleAuditionController auditionController;
    AudioLevelComponent levelMeter { &recordController };
    RuntimeRootProperties runtimeRoot;
    MediaLocations presetLocations { MediaLocations::Ids::PresetLocations };
    std::vector<int> heldPreviewNotes;

    JUCE_DECLARE_NON_COPYABLE (SampleView)
};

/** A new "SAMPLE" page built from the three trees: the start view's page factory. */
std::unique_ptr<SolvaneView> makeSampleView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
