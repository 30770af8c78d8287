#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>

/**
    The 16-bit audio of one sample slot, shared by reference count between the slot that holds it
    and the last handover, so that a buffer leaving its slot lives until the engine no longer reads
    it.

    Built from channel 0 of a float buffer: each sample x becomes int(x x 32768 + 0.5), limited to
    -32768..32767. Values that are not numbers count as 0 and anything beyond full scale is clipped
    first, so that files others made cannot push the conversion out of range.
*/
class RefCountedBuffer16 : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<RefCountedBuffer16>;

    explicit RefCountedBuffer16 (const juce::AudioBuffer<float>& audio);

    const int16_t* getData() const noexcept { return data.get(); }
    uint32_t getCount() const noexcept { return count; }

    /** One channel of count frames, each value divided by 32768 (0 frames when empty). */
    juce::AudioBuffer<float> toFloatBuffer() const;

    /** The conversion of one sample. */
    static int16_t toSample16 (float x) noexcept;

private:
    std::unique_ptr<int16_t[]> data;
    uint32_t count = 0;
};
