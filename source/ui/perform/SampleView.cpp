/*
 * Records or imports a sound, loads it into the Lead instrument, lets the user audition it and
 * saves it as a preset. A take that ends by click, by the time limit or by the recorder itself
 * reaches recordingEnded, and from there, like an imported file, goes through loadSample to the
 * save dialog. savePreset then files the result and opens a follow-up dialog after a delay.
 * Callbacks handed to dialogs, the file chooser and delayed calls hold a SafePointer to the page.
 * Hiding the page stops recording and audition and turns the device's speaker back on.
 */
#include "ui/perform/SampleView.h"

#include "comm/Crc16.h"
#include "filenames/MediaFileNames.h"
#include "library/PresetEntry.h"
#include "library/PresetLibrary.h"
#include "midi/MidiIo.h"
#include "shell/ValueTreeHelpers.h"
#include "shell/VeltLogger.h"
#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/OkCancelDialogWithContext.h"
#include "ui/framework/Pictures.h"
#include "ui/framework/ViewNames.h"
#include "ui/perform/SavePresetDialogContext.h"

#include <utility>

namespace
{
    constexpr juce::uint32 titleColour = 0xffff2d55;   // the red of the record button's centre

    const char* const recordPicture     = "Components / Buttons /Record / Sample";
    const char* const recordStopPicture = "Components / Buttons /Record / Sample Stop";
    const char* const importPicture     = "Components / Buttons / Small / Solid + glyph 2";

    /** Takes up to `wanted` from the top of what is left. */
    juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int wanted)
    {
        return area.removeFromTop (juce::jmin (wanted, area.getHeight()));
    }

    juce::Rectangle<int> takeBottom (juce::Rectangle<int>& area, int wanted)
    {
        return area.removeFromBottom (juce::jmin (wanted, area.getHeight()));
    }
}

// Delays run through delayedCall and preview notes through previewOutput; both are functions that
// can be swapped, and an empty one is skipped where it would be called.
SampleView::SampleView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneFullView (std::move (descriptor), std::move (application), std::move (device)),
      delayedCall ([] (int delayMs, std::function<void()> work) { juce::Timer::callAfterDelay (delayMs, std::move (work)); }),
      previewOutput ([this] (const juce::MidiMessage& message) { auditionController.handleIncomingMidi (message); }),
      auditionController (*audioDeviceManager, engine, MidiIo::getInstance())
{
    setTitle (ViewNames::sample);

    setUpLabel (*this, titleLabel, juce::translate (titleText), juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (titleColour));

    addAndMakeVisible (levelMeter);
    addAndMakeVisible (importButton);
    addAndMakeVisible (recordButton);

    recordButton.setClickingTogglesState (true);
    recordButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);

    // For now in front of the buttons; set-up brings both buttons in front of it again.
    levelMeter.setAlwaysOnTop (true);

    const auto import = Pictures::findByTitle (importPicture);
    setUpDrawableButton (*this, importButton, {}, import.data, import.size, 3, [this] { chooseFileToImport(); });

    const auto record = Pictures::findByTitle (recordPicture);
    // No click handler: the take is run from onStateChange, which also hears the toggle that
    // timerCallback makes.
    setUpDrawableButton (*this, recordButton, {}, record.data, record.size, 3, nullptr);

    // setImages copies the drawables, so both may die with this if. The stop picture stands for
    // pressed and toggled on, and a missing picture leaves the one set up above.
    if (auto normal = Pictures::createDrawable (recordPicture), stop = Pictures::createDrawable (recordStopPicture);
        normal != nullptr && stop != nullptr)
        recordButton.setImages (normal.get(), nullptr, stop.get(), nullptr, stop.get(), nullptr, stop.get());

    recordButton.onStateChange = [this] { recordButtonStateChanged(); };
    recordController.onStoppedByItself = [this] { recordingStoppedByItself(); };

    runtimeRoot.attachExisting (findSelfOrAncestorOfType (deviceTree, RuntimeRootProperties::Ids::treeType));
    runtimeRoot.onSystemRequestedQuit = [this] { deviceProperties.setSpeakerEnable (true); };
    runtimeRoot.setListening (true);

    deviceProperties.onActiveMode = [this] (KiruMode::ModeId mode)
    {
        // Without an audition there is nothing to move; loadSample reads the active mode when it
        // starts one.
        if (! auditionController.isActive())
            return;

        // The notes a held preview pressed belong to the part being left.
        releasePreviewNotes();
        auditionController.setMode (mode);
    };
    deviceProperties.setListening (true);

    presetLocations.attachExisting (applicationTree);
}

SampleView::~SampleView()
{
    // Timer and listeners go first, so that they don't call into the page while the audio parts
    // below are stopped.
    stopTimer();
    deviceProperties.setListening (false);
    runtimeRoot.setListening (false);
    fileChooser.reset();

    auditionController.stop();
    stopRecordingQuietly();

    // A page deleted while shown would otherwise leave the device silent; a hidden one has
    // given the speaker back already.
    if (isVisible())
        deviceProperties.setSpeakerEnable (true);
}

std::unique_ptr<SolvaneView> makeSampleView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
{
    return std::make_unique<SampleView> (std::move (descriptor), std::move (application), std::move (device));
}

//==================================================================================================
void SampleView::resized()
{
    // Rows are cut from both ends and the record button is centred in the rest. On a 400 by 600
    // page 86 + 16 above and 55 + 32 below leave 411, so the 143 button starts at 102 + 134 = 236.
    // The jmin calls shrink the parts on a smaller page.
    auto area = getLocalBounds();

    takeTop (area, 86);
    titleLabel.setBounds (takeTop (area, 16));
    takeBottom (area, 55);
    const auto importRow = takeBottom (area, 32);
    importButton.setBounds (importRow.withSizeKeepingCentre (juce::jmin (150, importRow.getWidth()), importRow.getHeight()));

    recordButton.setBounds (area.withSizeKeepingCentre (juce::jmin (143, area.getWidth()), juce::jmin (143, area.getHeight())));

    const auto side = juce::jmin (getWidth(), getHeight());
    levelMeter.setBounds (juce::Rectangle<int> (side, side).withCentre (recordButton.getBounds().getCentre()));
}

void SampleView::visibilityChanged()
{
    const auto visible = isVisible();
    deviceProperties.setSpeakerEnable (! visible);

    if (visible)
        return;

    auditionController.stop();
    stopRecordingQuietly();
}

void SampleView::stopRecordingQuietly()
{
    // A recording ended by hiding the page is not used: nothing opens, and the button and the
    // limit are switched off with it, so the next click starts a new recording.
    recordController.stopRecording();
    stopTimer();
    recordButton.setToggleState (false, juce::dontSendNotification);
    levelMeter.stop();
    titleLabel.setText (juce::translate (titleText), juce::dontSendNotification);
}

//==================================================================================================
void SampleView::recordButtonStateChanged()
{
    // onStateChange also fires when the mouse enters, presses or leaves the button, so this can
    // run many times during a take. The isRecording tests in both branches let those calls pass
    // without starting or ending anything.
    if (recordButton.getToggleState())
    {
        if (recordController.isRecording())
            return;

        auditionController.stop();

        if (recordController.startRecording())
        {
            levelMeter.startTimer (meterRefreshMs);
            startTimer (recordingLimitMs);

            // Said during the take, where the user looks: the disk may fill before the limit.
            if (const auto room = recordController.getSecondsOfRoom(); room < SampleRecordController::lowRoomSeconds)
                titleLabel.setText (juce::translate ("DISK NEARLY FULL: SECONDS S LEFT").replace ("SECONDS", juce::String ((int) room)),
                                    juce::dontSendNotification);
        }
        else
        {
            // The click has already toggled the button on, so a failed start must take it back.
            recordButton.setToggleState (false, juce::dontSendNotification);
            showErrorMessage (recordController.getLastError());
        }

        return;
    }

    if (! recordController.isRecording() || ! recordController.stopRecording())
        return;

    recordingEnded();
}

// A take ended by the recorder itself comes here directly, since the button's path needs a running
// recording to reach recordingEnded.
void SampleView::recordingStoppedByItself()
{
    recordButton.setToggleState (false, juce::dontSendNotification);
    recordingEnded();
}

void SampleView::recordingEnded()
{
    stopTimer();
    levelMeter.stop();
    titleLabel.setText (juce::translate (titleText), juce::dontSendNotification);

    const auto path = recordController.getTempFile().getFullPathName();
    VeltLogger::log (logSource, "recorded into: " + path);

    // A take cut short by a full disk is still offered, with why it ended on top.
    const auto reason = recordController.getStopReason();
    if (reason.isEmpty())
    {
        loadAndOffer (path);
        return;
    }

    // The message is opened after the dialog so that it lies on top; with a sound that can't be
    // auditioned it is shown alone.
    if (loadSample (path) == LoadResult::auditioning)
        openSavePresetDialog (path);
    showErrorMessage (reason);
}

void SampleView::timerCallback()
{
    VeltLogger::log (logSource, "Recording stopped by timeout code.");
    // Takes the same way as a click: the notification runs recordButtonStateChanged, which stops
    // the recorder and offers the take.
    recordButton.setToggleState (false, juce::sendNotification);
    // JUCE timers repeat, so the limit is stopped here even when the call above returned before
    // recordingEnded.
    stopTimer();
}

//==================================================================================================
void SampleView::chooseFileToImport()
{
    // The engine's readers: WAV, AIFF, FLAC, Ogg Vorbis and MP3.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // Kept in a member because the chooser must live until its callback has run.
    fileChooser = std::make_unique<juce::FileChooser> ("Select audio file to import",
                                                       juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                       formats.getWildcardForAllFormats());

    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe = juce::Component::SafePointer<SampleView> (this)] (const juce::FileChooser& chooser)
                              {
                                  if (auto* page = safe.getComponent())
                                      page->importChosenFile (chooser.getResult());
                              });
}

void SampleView::importChosenFile (const juce::File& file)
{
    // A cancelled chooser returns an empty File, which ends here without a message.
    if (file == juce::File() || ! file.existsAsFile())
        return;

    VeltLogger::log (logSource, "Importing: " + file.getFullPathName());
    loadAndOffer (file.getFullPathName());
}

void SampleView::loadAndOffer (const juce::String& path)
{
    // A file the importer rejects and an audition that won't start have separate messages, and
    // neither opens the save dialog.
    switch (loadSample (path))
    {
        case LoadResult::auditioning:  openSavePresetDialog (path); break;
        case LoadResult::unreadable:   showErrorMessage (unreadableFileText); break;
        case LoadResult::noAudition:   showErrorMessage (auditionFailedText); break;
    }
}

bool SampleView::loadSampleForAudition (const juce::String& path)
{
    return loadSample (path) == LoadResult::auditioning;
}

SampleView::LoadResult SampleView::loadSample (const juce::String& path)
{
    auto mode = deviceProperties.getActiveMode();

    // With Drums active the page switches to Lead, and the local copy must follow since start
    // takes it below. With Bass active the mode stays Bass: the sound still goes into Lead's
    // instrument and the audition starts for Bass.
    if (mode == KiruMode::Drums)
    {
        deviceProperties.setActiveMode (KiruMode::Lead, false);
        mode = KiruMode::Lead;
    }

    // The sound is always the Lead part's instrument; the audition routes the pads to it.
    if (! importer.importMelodic (path, juce::File (path).getFileNameWithoutExtension(), KiruMode::Lead))
        return LoadResult::unreadable;

    return auditionController.start (mode) ? LoadResult::auditioning : LoadResult::noAudition;
}

//==================================================================================================
void SampleView::openDialogDescriptor (juce::ValueTree descriptor)
{
    navigateTo (std::move (descriptor));
}

void SampleView::openSavePresetDialog (const juce::String& path, const juce::String& name)
{
    SolvaneViewProperties descriptor (ViewNames::savePresetDialog, true);
    descriptor.setNavigateOut (SolvaneViewProperties::goBackOnce);
    descriptor.setNavigateOutFromCancel (SolvaneViewProperties::goBackOnce);

    SavePresetDialogContext context;
    // The context writes into the descriptor's own tree, so its texts and functions travel to the
    // dialog with the descriptor.
    context.attachOrCreate (descriptor.getTree());
    context.setTitle (juce::translate ("Save Preset"));
    // A name passed in comes from a failed save, and brings the user's own text back instead of
    // one made from the file name.
    context.setDescription (name.isNotEmpty() ? name : nameBeforeUnderscore (juce::File (path).getFileNameWithoutExtension()));
    context.setOkButtonText (juce::translate ("SAVE"));

    const juce::Component::SafePointer<SampleView> safe (this);
    // A ValueTree is a shared handle, so savePreset reads the context as it is then, not as it is
    // now.
    const auto contextTree = context.getTree();

    // Locals: the dialog copies them while navigateTo builds it.
    const std::function<void()> save = [safe, contextTree]
    {
        if (auto* page = safe.getComponent())
            page->savePreset (contextTree);
    };
    const std::function<void()> cancel = [safe]
    {
        if (auto* page = safe.getComponent())
        {
            page->auditionController.stop();
            page->importer.discardPendingSamplePool();
        }
    };
    const SavePresetDialogContext::PreviewFunction preview = [safe] (bool down)
    {
        if (auto* page = safe.getComponent())
            page->playPreview (down);
    };

    context.setOkFunction (&save);
    context.setCancelFunction (&cancel);
    context.setPreviewFunction (&preview);
    openDialogDescriptor (descriptor.getTree());
}

void SampleView::savePreset (juce::ValueTree contextTree)
{
    SavePresetDialogContext context;
    context.attachExisting (contextTree);
    const auto name = context.getDescription();

    // Drums has no sample instrument: the whole save, filing and announcement are Lead's.
    const auto mode = SampleImporter::saveModeFor (deviceProperties.getActiveMode());
    auditionController.stop();
    importer.pendingSampleName.clear();

    auto saved = importer.savePreset (name, mode, templatePrefix);
    juce::Uuid uuid;

    if (saved)
    {
        const juce::File file (importer.savedPresetFile);
        PresetEntry entry (KiruMode::Invalid);
        // Read back from disk: a file that can't be loaded counts as a failed save, and nothing is
        // added to the library or the locations.
        const auto loaded = entry.load (file);

        if (loaded.failed())
        {
            VeltLogger::log (logSource, "saved preset unreadable: " + loaded.getErrorMessage());
            saved = false;
        }
        else
        {
            PresetLibrary library;
            // The local library object attaches to the device tree, so the entry added through it
            // stays after the object is gone.
            library.attachExisting (deviceTree);
            uuid = entry.getUuid();
            presetLocations.addUrl (uuid, entry.getUrl(), Crc16().calculateForFile (file));
            library.addPresetFromFolder (entry);
            recordSavedSamples (entry);
        }
    }

    if (saved)
    {
        // The work gets the page from afterDelay and copies of the values, as this method has
        // returned by the time it runs.
        afterDelay (followUpDelayMs, [mode, name, uuid] (SampleView& page) { page.showPresetCreated (mode, name, uuid); });
        return;
    }

    // Nothing was added and the recording or file is kept: the dialog comes back with the
    // sound and the name, under why it failed, so the user can make room and save again.
    const auto reason = importer.getLastError();
    const auto text = reason.isEmpty() ? saveFailedText : saveFailedText + "\n" + reason;
    // Copied now, since loadSample runs the importer again before the name of the source is last
    // used.
    const auto source = importer.lastSourceFile;
    afterDelay (followUpDelayMs, [text, source, name] (SampleView& page)
    {
        // A page hidden meanwhile reloads nothing but still reports the error, opened last so that
        // it lies over the dialog.
        if (page.isVisible() && page.loadSample (source) == LoadResult::auditioning)
            page.openSavePresetDialog (source, name);
        page.showErrorMessage (text);
    });
}

void SampleView::recordSavedSamples (const PresetEntry& entry)
{
    // Known at once, not only once the pool's folder watch files them: the preset can be rated
    // and sent with its samples right away.
    const juce::File folder (importer.samplePoolFolder);
    MediaLocations sampleLocations (MediaLocations::Ids::SampleLocations);
    sampleLocations.attachOrCreate (applicationTree);

    for (const auto& sampleUuid : entry.getSampleFileNames())
    {
        const auto fileName = entry.findSampleFile (sampleUuid);

        // Skips a sample without an id or file name, and a name holding a path separator such as
        // "a/b.wav", which would point outside the pool folder's own files.
        if (sampleUuid.isNull() || fileName.isEmpty() || fileName.containsAnyOf ("/\\") || ! folder.isDirectory())
            continue;

        if (const auto sample = folder.getChildFile (fileName); sample.existsAsFile())
            sampleLocations.addUrl (sampleUuid, juce::URL (sample), Crc16().calculateForFile (sample));
    }
}

void SampleView::showPresetCreated (KiruMode::ModeId mode, const juce::String& name, const juce::Uuid& uuid)
{
    const juce::Component::SafePointer<SampleView> safe (this);
    const std::function<void()> open = [safe, mode, uuid]
    {
        // Waits once more, so the editor opens after this dialog's button callback has returned.
        if (auto* page = safe.getComponent())
            page->afterDelay (followUpDelayMs, [mode, uuid] (SampleView& p) { p.openPresetMetadataEditor (mode, uuid); });
    };
    const std::function<void()> nothing = [] {};

    // The name is put in after translation, so the text looked up stays the same whatever the
    // preset. The function pointers refer to locals, so the request has to be opened before this
    // method returns.
    openDialogDescriptor (makeOkCancelRequest ("Preset Created",
                                               juce::translate ("\"NAME\" has been saved to your preset library.").replace ("NAME", name),
                                               juce::translate ("Open"), &open, juce::translate ("OK"), &nothing,
                                               SolvaneViewProperties::dontGoBack));
}

void SampleView::openPresetMetadataEditor (KiruMode::ModeId mode, const juce::Uuid& uuid)
{
    SolvaneViewProperties descriptor (ViewNames::metadataEditor, true);
    descriptor.setNavigateOut (SolvaneViewProperties::goBackTwice);
    descriptor.setMode (mode);
    descriptor.setUuid (uuid);
    descriptor.setReferenceType ("PresetEntry");
    openDialogDescriptor (descriptor.getTree());
}

void SampleView::showErrorMessage (const juce::String& text)
{
    SolvaneViewProperties descriptor (ViewNames::messageDialog, true);
    MessageDialogProperties message;
    message.attachOrCreate (descriptor.getTree());
    message.setDialogType (MessageDialogProperties::error);
    message.setMessage (text);
    openDialogDescriptor (descriptor.getTree());
}

void SampleView::afterDelay (int delayMs, std::function<void (SampleView&)> work)
{
    if (! delayedCall)
        return;

    // Deleting the page drops the work, hiding it doesn't, so work that needs a shown page has to
    // test isVisible itself.
    delayedCall (delayMs, [safe = juce::Component::SafePointer<SampleView> (this), work = std::move (work)]
    {
        if (auto* page = safe.getComponent())
            work (*page);
    });
}

//==================================================================================================
std::vector<int> SampleView::previewNotesFor (int mode)
{
    // MIDI notes: 48, 55, 60 and 64 make a C major chord, 60 is middle C and 48 the C below it. A
    // mode without its own case plays the Bass note.
    switch (mode)
    {
        case KiruMode::Chords:  return { 48, 55, 60, 64 };
        case KiruMode::Lead:    return { 60 };
        case KiruMode::Bass:
        default:                return { 48 };
    }
}

void SampleView::playPreview (bool down)
{
    if (! down)
    {
        releasePreviewNotes();
        return;
    }

    // A second press without a release first lets go of what the first pressed.
    releasePreviewNotes();
    // Remembered so that the release matches what was pressed even if the active mode has changed:
    // a chord held in Chords gets four note-offs although Bass would press one note.
    heldPreviewNotes = previewNotesFor (deviceProperties.getActiveMode());

    if (previewOutput)
        for (const auto note : heldPreviewNotes)
            previewOutput (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127));
}

void SampleView::releasePreviewNotes()
{
    // The list is emptied before sending, so a second release sends nothing and a call made during
    // sending finds no notes left.
    const auto notes = std::exchange (heldPreviewNotes, {});

    if (previewOutput)
        for (const auto note : notes)
            previewOutput (juce::MidiMessage::noteOff (1, note, (juce::uint8) 0));
}
