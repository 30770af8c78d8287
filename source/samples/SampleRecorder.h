#pragma once

#include "samples/SampleLevels.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <vector>

/**
    The audio source of a recording: on the audio thread it measures the input block, hands it to
    the threaded writer while recording and clears it, so nothing of the input reaches the output.

    The file has one channel per input up to the highest active one; the device passes only the
    active inputs, packed, so each goes to the file channel of its own input number and the
    inactive ones are written from a zeroed scratch block. A block the writer's FIFO cannot take
    is dropped and counted apart from the samples written.

    Levels are kept in two records: the audio thread writes one and then switches to the other,
    and getLevels reads the one it is not writing.
*/
class SampleRecorder : public juce::AudioSource
{
public:
    /** The writer is not owned and must outlive this recorder; it has one channel per input up
        to the highest active one. */
    SampleRecorder (juce::AudioFormatWriter::ThreadedWriter& writer, const juce::BigInteger& activeInputs);
    ~SampleRecorder() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setRecording (bool shouldRecord) noexcept  { recording.store (shouldRecord); }
    bool isRecording() const noexcept               { return recording.load(); }

    /** The record last completed by the audio thread. */
    SampleLevels getLevels() const noexcept;

    /** Samples per channel the writer took, and those it had no room for. */
    int getSamplesWritten() const noexcept          { return samplesWritten.load(); }
    juce::int64 getSamplesDropped() const noexcept  { return samplesDropped.load(); }
    double getSampleRate() const noexcept           { return sampleRate.load(); }

    /** File channels: the highest active input + 1 (at least 1). */
    int getNumFileChannels() const noexcept         { return int (bufferChannelOfFileChannel.size()); }

private:
    juce::AudioFormatWriter::ThreadedWriter& writer;
    std::atomic<bool> recording { false };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> samplesWritten { 0 };
    std::atomic<juce::int64> samplesDropped { 0 };
    std::array<SampleLevels, 2> levels;
    std::atomic<int> writeIndex { 0 };

    std::vector<int> bufferChannelOfFileChannel;   // -1 for an inactive input
    std::vector<const float*> channelPointers;
    juce::HeapBlock<float> scratch;
    std::atomic<int> scratchFrames { 0 };

    void writeBlock (const juce::AudioBuffer<float>& buffer, int start, int frames) noexcept;

    JUCE_DECLARE_NON_COPYABLE (SampleRecorder)
};
