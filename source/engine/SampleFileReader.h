#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

/**
    Reads sound files of others' making (WAV, AIFF, FLAC, Ogg Vorbis, MP3) for a sample set, only
    their first channel, with no NaN and nothing so large that later arithmetic overflows.

    A file is refused ("couldn't open") unless it is a regular file of a sample's size whose rate
    is above 0 and at most 768 kHz, with a length the file can hold: uncompressed formats no more
    frames than their bytes, coded ones no more than 8192 frames a byte. At most ten minutes are
    read, and never more than ten minutes at 48 kHz whatever the file's own rate, so a small
    coded file that claims a long, fast stream does not make its reader allocate gigabytes.

    One per sample-set manager; on its owner's thread.
*/
class SampleFileReader
{
public:
    SampleFileReader();

    /** A reader for a file the checks above pass; null otherwise. */
    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file);

    /** A file's first channel from frame start, up to frame end when that lies after start (else
        to the file's end), and the file's rate. */
    struct Sound
    {
        juce::AudioBuffer<float> audio;
        float rate = 0.0f;
    };

    /** None when the file cannot be opened or start lies past its end. */
    std::optional<Sound> read (const juce::File& file, juce::int64 start, juce::int64 end);

private:
    juce::AudioFormatManager formatManager;
};
