/*
 * Turns each input block of the device callback into one piece of the recording and one levels
 * record. The constructor fixes which buffer channel feeds which file channel, and prepareToPlay
 * must have sized the zeroed scratch before writeBlock can pass audio on. The sample counters run
 * for the life of the object: neither preparing again nor switching recording on resets them.
 */
#include "samples/SampleRecorder.h"

#include <cmath>

SampleRecorder::SampleRecorder (juce::AudioFormatWriter::ThreadedWriter& w, const juce::BigInteger& activeInputs)
    : writer (w)
{
    // With inputs 0 and 2 active the highest bit is 2, so the file gets 3 channels and the map
    // becomes 0, -1, 1. With none active getHighestBit gives -1, and one silent channel remains.
    const int fileChannels = juce::jmax (1, activeInputs.getHighestBit() + 1);
    bufferChannelOfFileChannel.assign (size_t (fileChannels), -1);
    int packed = 0;
    for (int ch = 0; ch < fileChannels; ++ch)
        if (activeInputs[ch])
            bufferChannelOfFileChannel[size_t (ch)] = packed++;
    // Sized here so that writeBlock only overwrites entries and need not allocate on the audio
    // thread.
    channelPointers.assign (size_t (fileChannels), nullptr);
}

SampleRecorder::~SampleRecorder() = default;

void SampleRecorder::prepareToPlay (int samplesPerBlockExpected, double newSampleRate)
{
    // The audio thread is not running this source while it is prepared.
    const int frames = juce::jmax (samplesPerBlockExpected, 64);
    scratch.calloc (size_t (frames));
    scratchFrames = frames;
    sampleRate = newSampleRate;
}

void SampleRecorder::releaseResources()
{
    sampleRate = 0.0;
}

SampleLevels SampleRecorder::getLevels() const noexcept
{
    return levels[size_t (1 - writeIndex.load())];
}

void SampleRecorder::writeBlock (const juce::AudioBuffer<float>& buffer, int start, int frames) noexcept
{
    // Blocks longer than the scratch go in pieces, so every pointer covers the piece.
    const int piece = scratchFrames.load();
    if (piece <= 0)
    {
        samplesDropped += frames;
        return;
    }

    for (int done = 0; done < frames;)
    {
        const int n = juce::jmin (piece, frames - done);
        for (size_t f = 0; f < channelPointers.size(); ++f)
        {
            const int ch = bufferChannelOfFileChannel[f];
            channelPointers[f] = ch >= 0 && ch < buffer.getNumChannels() ? buffer.getReadPointer (ch, start + done)
                                                                         : scratch.get();
        }

        if (writer.write (channelPointers.data(), n))
            samplesWritten += n;
        else
            samplesDropped += n;
        done += n;
    }
}

void SampleRecorder::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    float peak = 0.0f, rms = 0.0f;
    const auto* buffer = info.buffer;
    const int n = info.numSamples;
    const bool hasAudio = buffer != nullptr && buffer->getNumChannels() > 0 && n > 0 && ! buffer->hasBeenCleared();

    if (hasAudio)
    {
        for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
            peak = juce::jmax (peak, buffer->getMagnitude (ch, info.startSample, n));
        rms = buffer->getRMSLevel (0, info.startSample, n);
    }

    const bool isOn = recording.load();
    if (isOn && buffer != nullptr && n > 0)
        writeBlock (*buffer, info.startSample, n);

    // Clearing has to follow the metering and writeBlock, which both read this same region.
    info.clearActiveBufferRegion();

    const double rate = sampleRate.load();
    // The count is per channel, so 96000 samples at 48000 Hz give 2 s; dropped samples do not
    // advance it.
    const float seconds = rate > 0 ? float (double (samplesWritten.load()) / rate) : 0.0f;
    const int index = writeIndex.load();
    levels[size_t (index)].set (juce::jmin (peak, 1.0f), juce::jmin (rms, 1.0f), seconds, isOn);
    writeIndex.store (1 - index);
}
