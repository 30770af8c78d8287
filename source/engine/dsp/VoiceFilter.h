#pragma once

#include <cstdint>

/**
    The voice's resonant filter: a one-pole integrator feeding a two-pole resonator. Mode 0 feeds
    the resonator with the low-passed signal (a resonant low-pass); mode 1 with the high-passed
    error, scaled by cutoff / 4096 (a band-pass). Coefficients glide from the last block's to this
    block's across the 32 samples.
*/
struct VoiceFilter
{
    int32_t F = 0;                   // integrator, input scale x 2^15
    int32_t Rprev = 0;               // previous resonator feedback term
    int32_t wprev = 0;               // previous resonator output
    int16_t prevCutoff = 1185, prevResonance = 21275;
    int16_t cutoff = 1185, resonance = 21275;

    static void init (VoiceFilter& filter);
    static void clearState (VoiceFilter& filter);

    /** cutoff = 8 + trunc(32755 x^3), x clamped to 0..1. */
    static void setCutoff (VoiceFilter& filter, float x);

    /** resonance = clamp(20000 + trunc(12750 x), 0, 32600). */
    static void setResonance (VoiceFilter& filter, float x);

    /** 32 samples from in, written to (write) or added into out, saturating. Any mode but 1 is 0. */
    static void process (VoiceFilter& filter, int mode, bool write, const int16_t* in, int16_t* out);

    /** Two filters in series, as process (first, firstMode, true, in, out) then
        process (second, secondMode, true, out, out): the second's recursion runs alongside the
        first's. in may be out. */
    static void processSeries (VoiceFilter& first, int firstMode, VoiceFilter& second, int secondMode,
                               const int16_t* in, int16_t* out);

    /** Two filters side by side (their recursions overlap): first's output is written to or added
        into out, then second's added, sample by sample, exactly as two process calls would. */
    static void processPair (VoiceFilter& first, int firstMode, const int16_t* firstIn,
                             VoiceFilter& second, int secondMode, const int16_t* secondIn, bool write, int16_t* out);

    /** One to eight filters, as processPair on each two in turn (the first writing or adding, the
        rest adding) and process on an odd last one: from four on in AVX2 lanes where the process
        takes them (see EngineLanes.h) and widestLanes allows (256; 0 for the scalar form). */
    static void processGroup (VoiceFilter* const filters[], const int modes[], const int16_t* const inputs[], int count,
                              bool write, int16_t* out, int widestLanes = 256);

    /** Filters of several outputs in one pass: filter i sums into outs[outIndex[i]]. The filters of
        one output come one after another, in their order; each output that has any filters gets
        exactly what processGroup of its own filters (writing) would give it, and an output with
        none is left as it is. Up to 16 filters; from four on in AVX2 lanes where the process takes
        them and widestLanes allows (256; 0 for the scalar form). */
    static void processParts (VoiceFilter* const filters[], const int modes[], const int16_t* const inputs[],
                              const int outIndex[], int count, int16_t* const outs[], int widestLanes = 256);

    /** |R| + |w| of the last two recursion values: the voice's end test reads it. */
    static int32_t residue (const VoiceFilter& filter);
};
