#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/**
    What the offline render needs of a sound engine: four parts that take MIDI bytes, and stereo
    audio rendered into a range of a block. The export drives its own EngineAudioSource through
    EngineRenderTarget; tests put a recorder here.

    All calls come from the export's thread, in the order prepare, (processMidi | render)*, release.
*/
class SongRenderEngine
{
public:
    virtual ~SongRenderEngine() = default;

    virtual void prepare (int blockSize, double sampleRate) = 0;
    /** One complete channel message for engine part 0 Lead, 1 Chords, 2 Bass or 3 Drums. */
    virtual void processMidi (int part, const uint8_t* bytes, int length) = 0;
    /** Fills `length` samples of both channels of `block` from `start` on. */
    virtual void render (juce::AudioBuffer<float>& block, int start, int length) = 0;
    virtual void release() = 0;
};
