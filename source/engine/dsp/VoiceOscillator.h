#pragma once

#include "engine/dsp/EngineFixedPoint.h"

#include <cstdint>

/**
    A phase accumulator with two waveform algorithms shaped by its three ramps: A blends a
    width-controlled pulse into a saw-to-triangle morph, B folds a multiplied saw through a 16-bit
    wrap. A high-pass whose corner tracks the frequency removes the offset. The increment glides
    to its target (plus vibrato) within each block.
*/
struct VoiceOscillator
{
    uint32_t phase = 0;                  // wraps by design
    int32_t increment = 16777216;        // frequency x 2^32 / 48000 (16,777,216 = 187.5 Hz)
    int32_t target = 16777216;
    int32_t hpState = 0;
    int16_t* out = nullptr;
    const int16_t* ramps = nullptr;      // the three ramp arrays of its RampSet

    static void init (VoiceOscillator& osc);

    /** The increment for a frequency, saturated to the int32 range (and 0 for NaN). */
    static int32_t incrementFor (double hz);

    static void setFrequency (VoiceOscillator& osc, double hz);
    static void jumpToFrequency (VoiceOscillator& osc, double hz);

    static void renderA (VoiceOscillator& osc, int32_t vibrato);
    static void renderB (VoiceOscillator& osc, int32_t vibrato);

    /** A block in two stages. The first (shapeA, shapeB) reads the ramps, advances the phase and
        glides the increment; the second (finish) runs the offset filter into out. Finishing two
        oscillators together lets their filters' sample-to-sample chains overlap. */
    struct Shaped
    {
        int32_t wave[engine::blockSize];     // the wave before the offset filter
        int32_t rate[engine::blockSize];     // each sample's increment / 2^16: the filter's corner
    };

    static void shapeA (VoiceOscillator& osc, int32_t vibrato, Shaped& shaped);
    static void shapeB (VoiceOscillator& osc, int32_t vibrato, Shaped& shaped);
    static void finish (VoiceOscillator& osc, const Shaped& shaped);
    static void finishPair (VoiceOscillator& first, const Shaped& firstShaped, VoiceOscillator& second, const Shaped& secondShaped);

    /** Oscillators' second stages side by side, each as finish would run it but writing into
        outs[i] rather than its out: past eight of them in AVX2 lanes where the process takes them
        (see EngineLanes.h) and widestLanes allows (256; 0 for the scalar form), else as
        interleaved scalar chains. Any count; up to 32 share one pass. */
    static void finishLanes (VoiceOscillator* const oscillators[], const Shaped* const shaped[], int16_t* const outs[], int count,
                             int widestLanes = 256);
};
