#include "engine/SampleFileReader.h"

#include "shell/RegularFileReader.h"

#include <cmath>

namespace
{
    constexpr double maxFileRate = 768000.0;
    constexpr double maxReadSeconds = 600.0;
    constexpr juce::int64 maxFramesPerCodedByte = 8192;
    constexpr juce::int64 maxSampleFrames = 600 * 48000;

    /** What a file may hold: no NaN, nothing so large that later arithmetic overflows. */
    void sanitise (juce::AudioBuffer<float>& audio)
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            float* x = audio.getWritePointer (ch);
            for (int i = 0; i < audio.getNumSamples(); ++i)
                x[i] = std::isnan (x[i]) ? 0.0f : juce::jlimit (-1.0e4f, 1.0e4f, x[i]);
        }
    }
}

SampleFileReader::SampleFileReader()
{
    formatManager.registerBasicFormats();
}

std::unique_ptr<juce::AudioFormatReader> SampleFileReader::openReader (const juce::File& file)
{
    // Only a regular file of a sample's size: a FIFO would block, a link to a device never end.
    if (! RegularFileReader::isRegularFile (file) || file.getSize() > RegularFileReader::sampleFileLimit)
        return nullptr;
    for (int i = 0; i < formatManager.getNumKnownFormats(); ++i)
    {
        auto* format = formatManager.getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;
        auto stream = file.createInputStream();
        if (stream == nullptr)
            return nullptr;
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));
        if (reader == nullptr)
            continue;
        const double rate = reader->sampleRate;
        if (! (rate > 0 && rate <= maxFileRate) || reader->numChannels < 1 || reader->lengthInSamples < 0)
            return nullptr;
        // A header may claim any length: uncompressed formats hold no more frames than their
        // bytes, and no coder packs more than 8192 frames into one byte.
        const bool uncompressed = format->getFormatName().startsWith ("WAV") || format->getFormatName().startsWith ("AIFF");
        const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) juce::jmax (1u, reader->bitsPerSample / 8);
        const auto holds = uncompressed ? file.getSize() / bytesPerFrame : file.getSize() * maxFramesPerCodedByte;
        if (reader->lengthInSamples > holds)
            return nullptr;
        return reader;
    }
    return nullptr;
}

std::optional<SampleFileReader::Sound> SampleFileReader::read (const juce::File& file, juce::int64 start, juce::int64 end)
{
    auto reader = openReader (file);
    if (reader == nullptr || start > reader->lengthInSamples)
        return std::nullopt;

    juce::int64 frames = reader->lengthInSamples - start;
    if (end - start > 0 && end - start < frames)
        frames = end - start;
    frames = juce::jmin (frames, (juce::int64) (maxReadSeconds * reader->sampleRate), maxSampleFrames);

    Sound sound { juce::AudioBuffer<float> (1, (int) frames), (float) reader->sampleRate };
    sound.audio.clear();
    if (frames > 0)
        reader->read (&sound.audio, 0, (int) frames, start, true, false);
    reader.reset();
    sanitise (sound.audio);
    return sound;
}
