#pragma once

#include "engine/samples/SampleLevels.h"
#include "engine/samples/SampleRecorder.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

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

    Message thread; the recorder runs on the audio thread, the file is written on the writer's.
*/
class SampleRecordController : public juce::ChangeBroadcaster
{
public:
    static inline const juce::String logSource { "SampleRecordController" };
    static constexpr int fileBufferBytes = 16384;
    static constexpr int writerBufferSamples = 16384;
    static constexpr int writerStopTimeoutMs = 2000;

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
    juce::BigInteger activeInputs;

    bool createTempFile();
    bool openWriter();
    bool createRecorder();
    void fail (const juce::String& error);

    JUCE_DECLARE_NON_COPYABLE (SampleRecordController)
};
