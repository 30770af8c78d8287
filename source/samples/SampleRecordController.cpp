/*
 * Records the current device's inputs into a WAV file in a temporary folder. startRecording makes
 * the file, opens a writer on it and puts a recorder into the audio callback; the audio then goes
 * through the threaded writer's buffer to the disk on writerThread. stopRecording takes this apart
 * in a fixed order. A failed write leaves its reason in writeFailure under a lock and wakes the
 * message thread, where handleAsyncUpdate stops the recording and stopRecording turns the reason
 * into stopReason.
 */
#include "samples/SampleRecordController.h"

#include "samples/RecordingFileStream.h"
#include "shell/Pathfinder.h"
#include "shell/SystemFolders.h"
#include "shell/VeltLogger.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{
    int liveControllers = 0;   // message thread only
    const juce::String settingsHint { "\nPlease correct audio device settings." };

    // Whole rates are shown without decimals, 44100 and not 44100.0.
    juce::String rateText (double rate)
    {
        return rate == std::floor (rate) ? juce::String (juce::int64 (rate)) : juce::String (rate);
    }
}

SampleRecordController::SampleRecordController (juce::AudioDeviceManager& m, juce::AudioSourcePlayer& p)
    : manager (m),
      player (p)
{
    // What an earlier run left is cleared only while no other controller lives: a new view is
    // built before the old one goes, and must not take the old one's recording.
    if (liveControllers++ == 0)
        deleteTempDirectory();
}

SampleRecordController::~SampleRecordController()
{
    // Stopping first closes the file, so that it can be deleted below.
    stopRecording();
    --liveControllers;

    // Deletes only what this controller created, and only if it lies directly in the record folder
    // and has not become a symbolic link.
    for (const auto& file : madeFiles)
        if (file.getParentDirectory() == getRecordFolder() && ! file.isSymbolicLink())
            file.deleteFile();
}

juce::File SampleRecordController::getRecordFolder()
{
    const auto temporary = SystemFolders::getTemporaryFolder();
    return temporary == juce::File() ? juce::File() : temporary.getChildFile ("Record");
}

void SampleRecordController::deleteTempDirectory()
{
    const auto folder = getRecordFolder();
    if (folder == juce::File())
        return;

    // The link test comes first because isDirectory also holds for a link to a folder. The false
    // passed to deleteRecursively keeps it from following links inside the folder.
    if (folder.isSymbolicLink())
        folder.deleteFile();             // the link only
    else if (folder.isDirectory())
        folder.deleteRecursively (false);
}

bool SampleRecordController::isRecording() const
{
    return recorder != nullptr && recorder->isRecording();
}

SampleLevels SampleRecordController::getLevels() const
{
    return recorder != nullptr ? recorder->getLevels() : SampleLevels();
}

void SampleRecordController::fail (const juce::String& error)
{
    lastError = error;
    VeltLogger::log (logSource, lastError);
}

bool SampleRecordController::startRecording()
{
    if (isRecording())
    {
        lastError = "already recording";
        return false;
    }

    lastError = {};
    stopReason = {};
    // Throws away a failure left from an earlier recording; otherwise a late handleAsyncUpdate
    // would take it for one of this recording and stop it.
    takeWriteFailure();
    VeltLogger::log (logSource, "start recording sample.");

    if (! createTempFile())
        return false;

    if (! openWriter())
    {
        threadedWriter.reset();
        return false;
    }

    if (! createRecorder())
    {
        threadedWriter.reset();
        return false;
    }

    // The device is already calling the recorder at this point. Recording is switched on last,
    // when the thread that empties the writer's buffer has been started.
    writerThread.startThread();
    recorder->setRecording (true);
    sendChangeMessage();
    return true;
}

bool SampleRecordController::createTempFile()
{
    const auto folder = getRecordFolder();

    // Only a folder of our own: a file or a link planted there could send the recording elsewhere.
    const bool planted = folder.isSymbolicLink() || (folder.exists() && ! folder.isDirectory());
    if (folder == juce::File() || planted || ! Pathfinder::ensureDirectoryExists (folder) || ! folder.isDirectory())
    {
        VeltLogger::log (logSource, "Error accessing temp dir " + folder.getFullPathName());
        lastError = "can't access temp directory";
        return false;
    }

    // exists() follows a link and is false when its target is missing, so links are tested for
    // separately. The name goes down to the minute: a second recording within it gets "-1", a
    // third "-2".
    auto taken = [] (const juce::File& f) { return f.exists() || f.isSymbolicLink(); };
    auto file = folder.getChildFile (juce::Time::getCurrentTime().formatted ("%Y-%m-%d-%H-%M") + ".wav");
    for (int i = 1; taken (file); ++i)
        file = folder.getChildFile (juce::Time::getCurrentTime().formatted ("%Y-%m-%d-%H-%M") + "-" + juce::String (i) + ".wav");

    tempFile = file;
    const auto result = tempFile.create();
    if (result.failed())
    {
        VeltLogger::log (logSource, "ERROR: unable to create temp file: " + tempFile.getFullPathName());
        lastError = result.getErrorMessage();
        VeltLogger::log (logSource, "ERROR: " + lastError);
        return false;
    }

    // Added only after create succeeded, so the destructor does not delete a file that was not
    // made here.
    madeFiles.add (tempFile);
    VeltLogger::log (logSource, "created temp file: " + tempFile.getFullPathName());
    return true;
}

bool SampleRecordController::openWriter()
{
    auto* device = manager.getCurrentAudioDevice();
    if (device == nullptr)
    {
        fail ("There is no available audio device." + settingsHint);
        return false;
    }

    const double rate = device->getCurrentSampleRate();
    if (rate <= 0)
    {
        fail ("The selected sample rate of " + rateText (rate) + " is illegal." + settingsHint);
        return false;
    }

    activeInputs = device->getActiveInputChannels();
    if (activeInputs.isZero())
    {
        fail ("There are no channels available to record." + settingsHint);
        return false;
    }

    const int bitDepth = device->getCurrentBitDepth();
    if (bitDepth <= 0)
    {
        fail ("Invalid bit depth setting." + settingsHint);
        return false;
    }

    // Counts up to the highest active input, not the number of active ones: with only inputs 2 and
    // 3 active (counted from 0) the file gets 4 channels.
    const int channels = activeInputs.getHighestBit() + 1;
    if (! checkRoom (rate * channels * bitDepth / 8.0))
        return false;

    auto stream = std::make_unique<RecordingFileStream> (tempFile);
    if (! stream->openedOk())
    {
        fail ("Error creating output file.");
        return false;
    }

    // The lock is held just for the hand-over of the text. Stopping from here would not do, since
    // stopRecording waits for the writer thread, on which buffered blocks are written.
    stream->onFailure = [this] (const juce::String& reason)
    {
        {
            const juce::ScopedLock sl (writeFailureLock);
            writeFailure = reason;
        }
        triggerAsyncUpdate();   // the stop is the message thread's
    };

    juce::WavAudioFormat wav;
    // The speaker layouts JUCE gives 7 and 8 channels hold types a WAV file cannot name: those
    // inputs are written as plain numbered channels.
    auto layout = juce::AudioChannelSet::canonicalChannelSet (channels);
    if (! wav.isChannelLayoutSupported (layout))
        layout = juce::AudioChannelSet::discreteChannels (channels);

    // The stream goes in as a raw pointer and stays owned here until a writer exists; if none is
    // made, the unique_ptr still deletes it.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, layout, bitDepth, {}, 0));
    if (writer == nullptr)
    {
        fail ("Error creating output file writer.");
        return false;
    }
    stream.release();   // the writer owns it now

    threadedWriter = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (writer.release(), writerThread, writerBufferSamples);
    VeltLogger::log (logSource, "Recording samples from " + manager.getAudioDeviceSetup().inputDeviceName);
    return true;
}

// Turns the free space into seconds: 48000 Hz, 2 channels and 24 bits need 288000 bytes per
// second, so 28.8 MB last 100 s. openWriter has checked that rate, channels and bit depth are
// positive, so the divisor is not zero.
bool SampleRecordController::checkRoom (double bytesPerSecond)
{
    const auto folder = tempFile.getParentDirectory();
    secondsOfRoom = (double) folder.getBytesFreeOnVolume() / bytesPerSecond;

    if (secondsOfRoom < 1.0)
    {
        fail ("The disk is full: there is no room to record in " + folder.getFullPathName() + ".");
        // The file was created just before; it is removed at once and forgotten, as no recording
        // will use it.
        tempFile.deleteFile();
        madeFiles.removeFirstMatchingValue (tempFile);
        return false;
    }

    if (secondsOfRoom < lowRoomSeconds)
        VeltLogger::log (logSource, "room for only " + juce::String ((int) secondsOfRoom) + " s of recording in " + folder.getFullPathName());

    return true;
}

// Reads and clears under one lock, so a failure is reported once and one arriving at the same
// moment is not lost.
juce::String SampleRecordController::takeWriteFailure()
{
    const juce::ScopedLock sl (writeFailureLock);
    return std::exchange (writeFailure, {});
}

// Needs the file closed, so stopRecording calls it after the writer is gone. 240000 frames at
// 48000 Hz read as "5.0 s"; the figure stays 0.0 when no valid reader can be made.
juce::String SampleRecordController::stopReasonFor (const juce::String& failure) const
{
    // What the file holds now, whole: its header was rewritten after the failed block.
    double seconds = 0.0;
    juce::WavAudioFormat wav;
    if (std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (tempFile.createInputStream().release(), true));
        reader != nullptr && reader->sampleRate > 0)
        seconds = (double) reader->lengthInSamples / reader->sampleRate;

    const auto folder = tempFile.getParentDirectory().getFullPathName();
    const bool full = failure == std::strerror (ENOSPC) || failure == std::strerror (EDQUOT);
    return "The recording stopped after " + juce::String (seconds, 1) + " s: "
           + (full ? "the disk is full (there is no room left in " + folder + ")."
                   : "it could not be written to " + folder + " (" + failure + ").")
           + " What was recorded until then is kept.";
}

void SampleRecordController::handleAsyncUpdate()
{
    bool failed = false;
    {
        const juce::ScopedLock sl (writeFailureLock);
        // Only looks and leaves the reason in place, because stopRecording takes it to build
        // stopReason.
        failed = writeFailure.isNotEmpty();
    }

    // The update comes later than the failure, so the recording may have been stopped in the
    // meantime; then there is nothing left to do.
    if (! failed || ! isRecording())
        return;

    stopRecording();

    // Called last, when stopReason is set and the file is closed.
    if (onStoppedByItself)
        onStoppedByItself();
}

bool SampleRecordController::createRecorder()
{
    recorder = std::make_unique<SampleRecorder> (*threadedWriter, activeInputs);
    // The player gets its source before the device starts to call it.
    player.setSource (recorder.get());
    manager.addAudioCallback (&player);
    return true;
}

bool SampleRecordController::stopRecording()
{
    if (! isRecording())
        return false;

    // No new blocks are taken from here on, and then the writer thread is stopped. What is still
    // buffered waits for the writer's destruction below.
    recorder->setRecording (false);
    writerThread.stopThread (writerStopTimeoutMs);

    // The audio thread must have let go of the recorder before it is destroyed, so the source is
    // cleared and the callback removed first.
    player.setSource (nullptr);
    manager.removeAudioCallback (&player);

    // Read while the recorder still exists. The recorder was built on the writer by reference and
    // therefore goes before it.
    const auto dropped = recorder->getSamplesDropped();
    recorder.reset();
    threadedWriter.reset();   // writes what is buffered and closes the file

    if (dropped > 0)
        VeltLogger::log (logSource, "dropped " + juce::String (dropped) + " samples: the writer fell behind");

    // Asked only after the writer is gone, because its last flush can fail too. The update such a
    // failure triggers finds no recording running and does nothing.
    if (const auto failure = takeWriteFailure(); failure.isNotEmpty())
    {
        stopReason = stopReasonFor (failure);
        VeltLogger::log (logSource, stopReason);
    }

    sendChangeMessage();
    VeltLogger::log (logSource, "end recording sample.");
    return true;
}
