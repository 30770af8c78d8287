#pragma once

#include "export/SongRenderEngine.h"

class EngineAudioSource;

/** The offline render's view of an EngineAudioSource that no audio device plays: MIDI is
    consumed at once on the calling thread, audio is pulled block by block. */
class EngineRenderTarget : public SongRenderEngine
{
public:
    explicit EngineRenderTarget (EngineAudioSource& engineToUse);

    void prepare (int blockSize, double sampleRate) override;
    void processMidi (int part, const uint8_t* bytes, int length) override;
    void render (juce::AudioBuffer<float>& block, int start, int length) override;
    void release() override;

private:
    EngineAudioSource& engine;
};
