/*
 * Acts as an audio device without hardware: it asks a callback for block after block, feeds it a
 * looped recording or silence, and keeps the output in memory and, if wanted, in a WAV. open fixes
 * the rate, block size and buffers, start takes the callback, and renderBlock produces one block,
 * driven by the device's own paced thread or by pump. callbackLock guards the callback pointer
 * between rendering and stop; keptLock guards the kept output between rendering and its readers.
 */
#include "audiooutput/NullAudioDevice.h"

#include <juce_audio_formats/juce_audio_formats.h>

// inputRate stays 0 unless a WAV was loaded, and error is written only on failure. A bad input
// leaves the input settings at their defaults, and the output path is still read.
NullAudioDevice::Settings NullAudioDevice::Settings::fromEnvironment (double& inputRate, juce::String& error)
{
    Settings settings;
    inputRate = 0.0;

    const auto inputPath = juce::SystemStats::getEnvironmentVariable ("SOLVANE_NULL_AUDIO_INPUT", {});
    if (inputPath.isNotEmpty())
    {
        juce::File file (inputPath);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader;
        // With true the format deletes the stream itself if it cannot open it, so ownership is
        // given up before the call.
        if (auto stream = file.createInputStream())
            reader.reset (wav.createReaderFor (stream.release(), true));

        // Ten minutes at most: the loop is held in memory.
        if (reader == nullptr || reader->numChannels < 1 || reader->sampleRate <= 0
            || reader->lengthInSamples < 1 || reader->lengthInSamples > juce::int64 (reader->sampleRate * 600.0))
        {
            error = "unreadable input WAV " + inputPath;
        }
        else
        {
            settings.numInputs = int (reader->numChannels);
            // At 48000 Hz ten minutes are 28800000 frames, which fits the int that the buffer
            // takes.
            settings.inputLoop.setSize (settings.numInputs, int (reader->lengthInSamples));
            reader->read (&settings.inputLoop, 0, int (reader->lengthInSamples), 0, true, true);
            settings.reportedBitDepth = int (reader->bitsPerSample);
            inputRate = reader->sampleRate;
        }
    }

    const auto outputPath = juce::SystemStats::getEnvironmentVariable ("SOLVANE_NULL_AUDIO_OUTPUT", {});
    if (outputPath.isNotEmpty())
        settings.outputFile = juce::File (outputPath);

    return settings;
}

NullAudioDevice::NullAudioDevice (const juce::String& deviceTitle, const juce::String& deviceType, Settings settings)
    : juce::AudioIODevice (deviceTitle, deviceType),
      juce::Thread ("NullAudioDevice"),
      numInputs (juce::jmax (0, settings.numInputs)),
      inputLoop (settings.inputLoop),
      manualPumping (settings.manualPumping),
      outputFile (settings.outputFile),
      reportedRate (settings.reportedSampleRate),
      reportedBitDepth (settings.reportedBitDepth)
{
}

NullAudioDevice::~NullAudioDevice()
{
    close();
}

juce::StringArray NullAudioDevice::getInputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < numInputs; ++i)
        names.add ("Input " + juce::String (i + 1));
    return names;
}

juce::Array<double> NullAudioDevice::getAvailableSampleRates()
{
    return { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0 };
}

juce::Array<int> NullAudioDevice::getAvailableBufferSizes()
{
    return { 32, 64, 128, 256, 441, 480, 512, 1024, 2048 };
}

double NullAudioDevice::getCurrentSampleRate()
{
    // A value of 0 or more replaces the rate that callers see, while pacing and file writing keep
    // using rate. A negative value means no override.
    const double reported = reportedRate.load();
    return reported >= 0 ? reported : rate;
}

juce::String NullAudioDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                    double sampleRate, int bufferSizeSamples)
{
    // Reopening first ends a running callback and finishes the old output file, before the buffers
    // are resized.
    close();
    rate = sampleRate > 0 ? sampleRate : 48000.0;
    bufferSize = bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize();
    outputs.clear();
    for (int ch = 0; ch < 2; ++ch)
        outputs.setBit (ch, outputChannels[ch]);
    inputs.clear();
    // Packs the open channels together: with inputs 0 and 2 open it holds 0 and 2, and the
    // callback gets two buffers, the second from channel 2.
    activeInputs.clearQuick();
    for (int ch = 0; ch < numInputs; ++ch)
        if (inputChannels[ch])
        {
            inputs.setBit (ch);
            activeInputs.add (ch);
        }

    // Keeps one channel even without inputs; the callback is still told that there are 0.
    inputBlock.setSize (juce::jmax (1, activeInputs.size()), bufferSize);
    outputBlock.setSize (2, bufferSize);
    loopPosition = 0;

    outputWriter.reset();
    if (outputFile != juce::File())
    {
        outputFile.deleteFile();
        juce::WavAudioFormat wav;
        if (auto stream = outputFile.createOutputStream())
        {
            outputWriter.reset (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
            if (outputWriter != nullptr)
                stream.release();   // the writer owns it now
        }
        // Returns before opened is set, so a later start does nothing.
        if (outputWriter == nullptr)
            return "can't write " + outputFile.getFullPathName();
    }

    opened = true;

    const std::lock_guard<std::mutex> guard (keptLock);
    // The ring holds the last keptSeconds of output; it is resized under the lock because a reader
    // may be copying from it.
    kept.setSize (2, int (keptSeconds * rate));
    kept.clear();
    keptStart = keptFrames = 0;
    return {};
}

void NullAudioDevice::close()
{
    stop();
    outputWriter.reset();
    opened = false;
}

void NullAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! opened || newCallback == nullptr)
        return;

    // Any earlier callback is told to stop first. The new one is prepared before it is stored, so
    // no block can be asked of it too early.
    stop();
    newCallback->audioDeviceAboutToStart (this);

    {
        const std::lock_guard<std::mutex> guard (callbackLock);
        callback = newCallback;
    }

    callbacks = 0;
    started = true;
    if (! manualPumping)
        startThread (juce::Thread::Priority::highest);
}

void NullAudioDevice::stop()
{
    if (isThreadRunning())
        stopThread (2000);

    juce::AudioIODeviceCallback* stopped = nullptr;

    {
        // Swapping the pointer out means a callback is told once that it has stopped, however
        // often stop is called, and its code runs without the lock held.
        const std::lock_guard<std::mutex> guard (callbackLock);
        std::swap (stopped, callback);
    }

    started = false;
    if (stopped != nullptr)
        stopped->audioDeviceStopped();
}

bool NullAudioDevice::isPlaying()
{
    return manualPumping ? started : isThreadRunning();
}

void NullAudioDevice::pump (int blocks)
{
    if (! manualPumping)
        return;

    // Tests started before every block, so pumping a stopped device renders nothing.
    for (int i = 0; i < blocks && started; ++i)
        renderBlock();
}

void NullAudioDevice::fillInputs()
{
    const int loopFrames = inputLoop.getNumSamples();

    // Without a loop the inputs are silent, and the loop below never has to step through zero
    // frames.
    if (loopFrames == 0 || inputLoop.getNumChannels() == 0)
    {
        inputBlock.clear();
        return;
    }

    // Copies in pieces so that a block can cross the loop's end. With blocks of 512 and a loop of
    // 800, the second block takes 288 frames from 512 on, wraps to 0, takes 224 more and leaves
    // loopPosition at 224.
    for (int done = 0; done < bufferSize;)
    {
        const int n = juce::jmin (bufferSize - done, loopFrames - loopPosition);
        for (int k = 0; k < activeInputs.size(); ++k)
            inputBlock.copyFrom (k, done, inputLoop, activeInputs[k] % inputLoop.getNumChannels(), loopPosition, n);
        done += n;
        loopPosition = (loopPosition + n) % loopFrames;
    }
}

void NullAudioDevice::renderBlock()
{
    fillInputs();
    // Cleared so that a block without a callback is kept and written as silence.
    outputBlock.clear();

    {
        // Held through the whole call, so stop cannot take the callback away in the middle of a
        // block.
        const std::lock_guard<std::mutex> guard (callbackLock);

        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext (inputBlock.getArrayOfReadPointers(), activeInputs.size(),
                                                         outputBlock.getArrayOfWritePointers(), 2, bufferSize, {});
    }

    keep (outputBlock);
    if (outputWriter != nullptr)
        outputWriter->writeFromAudioSampleBuffer (outputBlock, 0, bufferSize);
    ++callbacks;
}

void NullAudioDevice::run()
{
    // 512 frames at 48000 Hz last about 10.67 ms. due advances by this exact length and not from
    // the time rendering ended, so waits cut to whole milliseconds do not add up to drift.
    const double blockMs = 1000.0 * bufferSize / rate;
    double due = juce::Time::getMillisecondCounterHiRes();

    while (! threadShouldExit())
    {
        renderBlock();

        due += blockMs;
        // With 1 ms or less to go, or up to 250 ms late, the next block follows at once, which
        // lets the thread catch up.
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

    // Before the first open the ring has no frames, and the remainder below would divide by zero.
    if (capacity == 0)
        return;

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        // While the ring fills, this is the next free frame. Once full, it is the oldest one: with
        // capacity 4 and keptStart 1, (1 + 4) % 4 writes frame 1, and keptStart moves on to 2.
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

    // Unrolls the ring with the oldest frame first: a full ring of 4 with keptStart 2 is read as
    // 2, 3, 0, 1.
    for (int i = 0; i < keptFrames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            out.setSample (ch, i, kept.getSample (ch, (keptStart + i) % capacity));

    return out;
}

void NullAudioDevice::clearKeptOutput()
{
    const std::lock_guard<std::mutex> guard (keptLock);
    // Forgets the frames by count alone; the ring keeps its size and old samples are overwritten
    // later.
    keptStart = keptFrames = 0;
}
