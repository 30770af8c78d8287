/*
 * Brings a sound to the pool's rate by resampling its first channel into a new buffer, which
 * replaces the caller's only once the resampler has succeeded. Input that needs no resampling is
 * settled before that.
 */
#include "samples/PoolRate.h"

#include <soxr.h>

#include <cmath>

namespace PoolRate
{
    juce::Result convert (juce::AudioBuffer<float>& audio, double fromRate)
    {
        // Must come first, because the rate is a divisor below; the finite test also catches NaN,
        // which the comparison alone would let through.
        if (! std::isfinite (fromRate) || fromRate <= 0.0)
            return juce::Result::fail ("a sample rate of " + juce::String (fromRate) + " cannot be converted");

        // An empty buffer is returned untouched, with its channel count as it was.
        if (audio.getNumChannels() == 0 || audio.getNumSamples() == 0)
            return juce::Result::ok();

        if (fromRate == rate)
        {
            audio.setSize (1, audio.getNumSamples(), true);
            return juce::Result::ok();
        }

        const auto inFrames = (size_t) audio.getNumSamples();
        // For example, 22050 frames at 44100 Hz become 24000.
        const auto outFrames = (size_t) std::llround ((double) inFrames * rate / fromRate);
        // At least one frame is allocated, so the resampler gets a real output pointer even when
        // the count rounds to 0; the setSize below restores the exact length.
        juce::AudioBuffer<float> converted (1, (int) juce::jmax ((size_t) 1, outFrames));
        // Frames the resampler does not fill must read as silence, not as leftover memory.
        converted.clear();

        const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const auto quality = soxr_quality_spec (SOXR_HQ, SOXR_LINEAR_PHASE);
        const auto runtime = soxr_runtime_spec (1);
        size_t done = 0;

        // One channel: interleaved and split are the same layout.
        if (const auto error = soxr_oneshot (fromRate, rate, 1,
                                             audio.getReadPointer (0), inFrames, nullptr,
                                             converted.getWritePointer (0), outFrames, &done,
                                             &io, &quality, &runtime);
            error != nullptr)
            return juce::Result::fail ("the conversion from " + juce::String (fromRate) + " Hz failed: " + juce::String (error));

        // The resampler gives what the input holds, at most the frames asked for; a frame short
        // at the end stays silent.
        juce::ignoreUnused (done);
        converted.setSize (1, (int) outFrames, true);
        audio = std::move (converted);
        return juce::Result::ok();
    }
}
