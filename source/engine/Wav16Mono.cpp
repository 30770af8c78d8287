/*
 * Streams mono 16-bit samples out as a WAV: the header goes first, its sizes computed from the
 * frame count, then the samples pass through a small stack block, so byte swapping leaves the
 * caller's array untouched.
 */
#include "engine/Wav16Mono.h"

#include <algorithm>

bool writeWav16Mono (juce::OutputStream& stream, const int16_t* samples, int frames)
{
    if (frames <= 0)
        return false;
    // Two bytes per frame. The RIFF size counts what follows its own field, so 100 frames give 200
    // data bytes and 236.
    const auto dataBytes = (uint32_t) frames * 2u;
    bool ok = stream.write ("RIFF", 4)
              && stream.writeInt ((int) (36u + dataBytes))
              && stream.write ("WAVEfmt ", 8)
              && stream.writeInt (16)
              && stream.writeShort (1)
              && stream.writeShort (1)
              && stream.writeInt (48000)
              && stream.writeInt (96000)
              && stream.writeShort (2)
              && stream.writeShort (16)
              && stream.write ("data", 4)
              && stream.writeInt ((int) dataBytes);
    if (! ok)
        return false;

    int16_t block[Wav16Mono::blockFrames];
    for (int done = 0; done < frames;)
    {
        const int n = std::min (Wav16Mono::blockFrames, frames - done);
        for (int i = 0; i < n; ++i)
            block[i] = (int16_t) juce::ByteOrder::swapIfBigEndian ((uint16_t) samples[done + i]);
        if (! stream.write (block, (size_t) n * 2))
            return false;
        done += n;
    }
    return true;
}
