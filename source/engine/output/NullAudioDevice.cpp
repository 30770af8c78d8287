/*
 * Drives an audio callback from a timed thread instead of hardware. open sets the rate, block size
 * and ring and must come before start, which prepares the callback and launches run; each pass
 * there renders a block, hands it to keep and waits for the next due time. callbackLock covers the
 * handover of the callback, keptLock the ring that other threads may read.
 */
#include "engine/output/NullAudioDevice.h"

NullAudioDevice::NullAudioDevice (const juce::String& deviceName, const juce::String& typeName)
    : juce::AudioIODevice (deviceName, typeName),
      juce::Thread ("NullAudioDevice")
{
}

NullAudioDevice::~NullAudioDevice()
{
    close();
}

juce::Array<double> NullAudioDevice::getAvailableSampleRates()
{
    return { 44100.0, 48000.0, 88200.0, 96000.0 };
}

juce::Array<int> NullAudioDevice::getAvailableBufferSizes()
{
    return { 32, 64, 128, 256, 441, 480, 512, 1024, 2048 };
}

juce::String NullAudioDevice::open (const juce::BigInteger&, const juce::BigInteger& outputChannels,
                                    double sampleRate, int bufferSizeSamples)
{
    // Ends the thread before rate and bufferSize change, as run reads both without a lock.
    close();
    rate = sampleRate > 0 ? sampleRate : 48000.0;
    bufferSize = bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize();
    outputs.clear();
    for (int ch = 0; ch < 2; ++ch)
        outputs.setBit (ch, outputChannels[ch]);
    opened = true;

    const std::lock_guard<std::mutex> guard (keptLock);
    // At 48000 Hz this holds 480000 frames per channel.
    kept.setSize (2, int (keptSeconds * rate));
    kept.clear();
    keptStart = keptFrames = 0;
    return {};
}

void NullAudioDevice::close()
{
    stop();
    opened = false;
}

void NullAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! opened || newCallback == nullptr)
        return;

    stop();
    // Called before the callback is published and the thread runs, so it is prepared before its
    // first block.
    newCallback->audioDeviceAboutToStart (this);

    {
        const std::lock_guard<std::mutex> guard (callbackLock);
        callback = newCallback;
    }

    callbacks = 0;
    startThread (juce::Thread::Priority::highest);
}

void NullAudioDevice::stop()
{
    if (isThreadRunning())
        stopThread (2000);

    // The swap waits for a block in progress and leaves callback null, so a second stop notifies
    // nobody; the notification itself runs outside the lock.
    juce::AudioIODeviceCallback* stopped = nullptr;

    {
        const std::lock_guard<std::mutex> guard (callbackLock);
        std::swap (stopped, callback);
    }

    if (stopped != nullptr)
        stopped->audioDeviceStopped();
}

bool NullAudioDevice::isPlaying()
{
    return isThreadRunning();
}

void NullAudioDevice::run()
{
    juce::AudioBuffer<float> block (2, bufferSize);
    // 512 samples at 48000 Hz give about 10.67 ms.
    const double blockMs = 1000.0 * bufferSize / rate;
    double due = juce::Time::getMillisecondCounterHiRes();

    while (! threadShouldExit())
    {
        block.clear();

        {
            const std::lock_guard<std::mutex> guard (callbackLock);

            if (callback != nullptr)
                callback->audioDeviceIOCallbackWithContext (nullptr, 0, block.getArrayOfWritePointers(), 2,
                                                             bufferSize, {});
        }

        keep (block);
        ++callbacks;

        // Advancing by the exact block length keeps errors from adding up: what the
        // whole-millisecond wait cuts off is carried into the next one. A delay of up to 250 ms is
        // made up by running blocks back to back.
        due += blockMs;
        const double wait = due - juce::Time::getMillisecondCounterHiRes();
        if (wait > 1.0)
            Thread::wait (int (wait));
        else if (wait < -250.0)
            due = juce::Time::getMillisecondCounterHiRes();   // fell far behind: start pacing again
    }
}

void NullAudioDevice::keep (const juce::AudioBuffer<float>& block)
{
    const std::lock_guard<std::mutex> guard (keptLock);
    const int capacity = kept.getNumSamples();

    if (capacity == 0)
        return;

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        // Once full, this is the oldest frame: with capacity 4, keptStart 1 and keptFrames 4 it
        // gives 1, which is overwritten before keptStart moves to 2.
        const int at = (keptStart + keptFrames) % capacity;
        for (int ch = 0; ch < 2; ++ch)
            kept.setSample (ch, at, block.getSample (ch, i));

        if (keptFrames < capacity)
            ++keptFrames;
        else
            keptStart = (keptStart + 1) % capacity;
    }
}

juce::AudioBuffer<float> NullAudioDevice::getKeptOutput() const
{
    const std::lock_guard<std::mutex> guard (keptLock);
    juce::AudioBuffer<float> out (2, keptFrames);
    const int capacity = kept.getNumSamples();

    for (int i = 0; i < keptFrames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            out.setSample (ch, i, kept.getSample (ch, (keptStart + i) % capacity));

    return out;
}

void NullAudioDevice::clearKeptOutput()
{
    const std::lock_guard<std::mutex> guard (keptLock);
    // Resetting the counts is enough, since only keptFrames frames are ever read back.
    keptStart = keptFrames = 0;
}
