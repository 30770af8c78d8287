#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/**
    The sample pool's file format: a 44-byte RIFF/WAVE header (PCM, one channel, 48000 frames per
    second, 16 bits) and the frames, little-endian, nothing else. The header always states 48 kHz:
    a slot keeps its audio as read and its pitch already says how it sounds at 48 kHz.
*/
namespace Wav16Mono
{
    constexpr int headerSize = 44;
    constexpr int blockFrames = 1024;
}

/** Writes the header and the frames in blocks of at most 1024; false for 0 frames (nothing
    written) or when the stream has failed after the header or any block. */
bool writeWav16Mono (juce::OutputStream& stream, const int16_t* samples, int frames);
