/*
 * Passes each step of the offline render on to the wrapped engine, held by reference and so
 * required to outlive this object.
 */
#include "export/EngineRenderTarget.h"

#include "engine/EngineAudioSource.h"

EngineRenderTarget::EngineRenderTarget (EngineAudioSource& engineToUse)
    : engine (engineToUse)
{
}

void EngineRenderTarget::prepare (int blockSize, double sampleRate)
{
    engine.prepareToPlay (blockSize, sampleRate);
}

void EngineRenderTarget::processMidi (int part, const uint8_t* bytes, int length)
{
    engine.sendMidi (part, bytes, length);
}

void EngineRenderTarget::render (juce::AudioBuffer<float>& block, int start, int length)
{
    // An empty stretch stops here, so the engine is not asked for zero samples.
    if (length > 0)
        engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, start, length));
}

void EngineRenderTarget::release()
{
    engine.releaseResources();
}
