#pragma once

#include "FactoryCatalogue.h"

#include <cstdint>
#include <vector>

/**
    The sample pool's tones, computed from their catalogue entries alone: the instrument's partials
    (on one or several slightly detuned voices), breath noise, vibrato and tremolo, rising from
    silence over the attack into a sustain that repeats exactly every loop, then a short fade.

    The loop is seamless by construction: every partial, every voice's vibrato, the tremolo and the
    breath run whole cycles in it (the zone's pitch is a whole number of hertz and the loop whole
    seconds), and nothing else changes there. An ensemble's voices share the pitch and take the
    partials in turn, each swaying at its own rate, so no partial is doubled and nothing beats: the
    level stays steady. Its start is put where the waveform
    moves least from one sample to the next, so the jump the player makes from the loop's last
    sample back to its first is no bigger than the waveform's own smallest steps.

    The same entry gives the same frames in every build.
*/
namespace FactorySounds
{
    struct Tone
    {
        std::vector<int16_t> frames;    // at 48 kHz
        int loopStart = 0;              // first frame of the sustain loop
        int loopEnd = 0;                // the frame after its last
        float pitch = 0.0f;             // Hz, as the frames sound at 48 kHz
    };

    Tone synthesise (const FactoryCatalogue::Instrument& instrument, const FactoryCatalogue::Zone& zone);
}
