#pragma once

#include <cstdint>

/**
    A plucked string: a 512-sample ring read at a fractional delay (linear interpolation), a
    damping low-pass, a DC blocker, feedback with an automatic gain that keeps the loop from
    running away, and a second, LFO-modulated tap mixed forward. After a restart the ring fills
    for one delay before it is read, and the string's mix fades in over 16 samples.
*/
struct Waveguide
{
    int16_t* ring = nullptr;             // 512 samples, owned by the voice's memory
    int16_t* io = nullptr;               // the voice's mixer output, processed in place
    int32_t delay = 0, delayTarget = 0;              // samples x 2^14
    int32_t tapDelay = 0, tapDelayTarget = 0;        // samples x 2^16
    int32_t hp = 0;
    int32_t lp = 0;
    int16_t feedback = 0;                // Q15, signed
    int16_t holdDamping = 3000;
    int16_t damping = 3000, dampingTarget = 3000;
    int16_t delayComp = 0;               // damping group delay in 1/1024 samples
    int16_t mixBack = 8190;
    int16_t mixForward = 16000;
    int16_t writePos = 0;
    int16_t gain = 16384;                // 16384 = unity
    uint8_t flags = 0;                   // bit 0 tap not valid, bit 1 filling, bit 2 fade the mix in

    /** Defaults, delay set for 200 Hz. */
    static void construct (Waveguide& wg);

    static void restart (Waveguide& wg);

    /** holdDamping from a damping amount d >= 0, and the delay compensation that goes with it. */
    static void setHoldDamping (Waveguide& wg, int d);

    /** Folds the string by octaves into 93.75..3000 Hz; hz that is not finite and positive keeps
        the last delay. */
    static void setFrequency (Waveguide& wg, float hz);

    /** Second-tap delay target from x (in units of 48 samples), clamped to 32..512 samples. */
    static void setTapTarget (Waveguide& wg, float x);

    /** One block in place on io; returns the block's loop energy (the voice lives while >= 64). */
    static int32_t process (Waveguide& wg);

    /** A block whose delay holds still and whose reads lie clear of its writes: its reads all
        come first, so that the damping loops of several strings can run side by side. Aligned
        so that a string's reads and samples load and store as whole rows. */
    struct alignas (64) SteadyBlock
    {
        int32_t reads[32];               // interpolated ring reads, x 2^14
        int16_t samples[32];             // the damped samples that go into the ring
        int32_t lp = 0, hp = 0;
        int32_t damping = 0, dampStep = 0;
    };

    /** The block as process does it, in three steps: beginSteady (false when the block is not
        steady: use process), damp (any number of steady blocks of different strings, up to 8
        at a time in AVX2 lanes where the process takes them, see EngineLanes.h, and widestLanes
        allows: 256, or 0 for the scalar form; a string alone is damped in scalar code, which is
        faster for it), then finishSteady on the block's input io, which returns the energy. */
    static bool beginSteady (Waveguide& wg, SteadyBlock& block);
    static void damp (SteadyBlock* const blocks[], int count, int widestLanes = 256);
    static int32_t finishSteady (Waveguide& wg, const SteadyBlock& block, int16_t* io);
};
