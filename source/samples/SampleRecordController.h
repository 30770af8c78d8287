#pragma once

#include "samples/SampleLevels.h"
#include "samples/SampleRecorder.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

/**
    Records the input of the manager's current audio device into a new WAV file in "Record" below
    the program's own temporary folder, on the "Sample recorder" thread, and announces every start
    and end as a change message. Its recordings stay until the controller goes (a save dialog may
    still read one), and only its own are removed then.

    The file has the device's rate and bit depth and one channel per input up to the highest
    active one. A failed start leaves its reason in getLastError and nothing attached. "Record"
    must be a real folder: a file or a link of that name is refused, and clearing the folder never
    follows a link out of it.

    Room on the disk: a start measures how many seconds of this recording its folder has room
    for (getSecondsOfRoom). Less than a second refuses the start ("The disk is full: ..."); less
    than a minute is logged with the folder, for the page to warn. When the disk fills during the
    take the recording stops by itself, cleanly: the file keeps every whole block that fitted and
    its header names them, getStopReason says why and after how long, and onStoppedByItself is
    called. A stop asked for whose last blocks did not fit gives the same reason.

    Message thread; the recorder runs on the audio thread, the file is written on the writer's.
*/
class SampleRecordController : public juce::ChangeBroadcaster,
                               private juce::AsyncUpdater
{
public:
    static inline const juce::String logSource { "SampleRecordController" };
    static constexpr int writerBufferSamples = 16384;
    static constexpr int writerStopTimeoutMs = 2000;
    /** Below this much room for the recording a start is allowed but warned of. */
    static constexpr double lowRoomSeconds = 60.0;

    /** The player is shared with the audition and not owned. Clears what an earlier run left in
        "Record", unless another controller lives: the recordings there may be its own. */
    SampleRecordController (juce::AudioDeviceManager& manager, juce::AudioSourcePlayer& player);
    ~SampleRecordController() override;

    bool startRecording();
    bool stopRecording();
    bool isRecording() const;

    /** The levels of the running recording; all zero while there is none. */
    SampleLevels getLevels() const;

    /** The file of the current or last recording. */
    juce::File getTempFile() const                  { return tempFile; }
    juce::String getLastError() const               { return lastError; }

    /** Seconds of this recording its folder had room for at its start. */
    double getSecondsOfRoom() const noexcept        { return secondsOfRoom; }

    /** Why the last recording ended before it was stopped, or lost its last blocks: the disk
        filled ("The recording stopped after 3.2 s: the disk is full ..."); empty when it ran
        until it was stopped. */
    juce::String getStopReason() const              { return stopReason; }

    /** Called on the message thread after a recording stopped by itself (getStopReason says
        why); called only when set. */
    std::function<void()> onStoppedByItself;

    /** "Record" below the program's temporary folder (not made here). */
    static juce::File getRecordFolder();

    /** Removes "Record" and everything in it when it is a folder; a link is removed, never what it
        points to. */
    static void deleteTempDirectory();

private:
    juce::AudioDeviceManager& manager;
    std::unique_ptr<SampleRecorder> recorder;
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> threadedWriter;
    juce::AudioSourcePlayer& player;
    juce::File tempFile;
    juce::Array<juce::File> madeFiles;   // every recording of this controller: removed when it goes
    juce::TimeSliceThread writerThread { "Sample recorder" };
    juce::String lastError;
    juce::String stopReason;
    juce::BigInteger activeInputs;
    double secondsOfRoom = 0.0;

    juce::CriticalSection writeFailureLock;
    juce::String writeFailure;   // the file's first failed write, set on the writer thread

    bool createTempFile();
    bool openWriter();
    bool checkRoom (double bytesPerSecond);
    bool createRecorder();
    void fail (const juce::String& error);
    void handleAsyncUpdate() override;
    juce::String takeWriteFailure();
    /** Why a recording of the file lost its end to a failed write. */
    juce::String stopReasonFor (const juce::String& failure) const;

    JUCE_DECLARE_NON_COPYABLE (SampleRecordController)
};
