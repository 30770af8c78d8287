#pragma once

/** The pitch factor of a bend value 0..16383 (centre 8192) over a range in semitones, from a
    table of semitone ratios with linear interpolation between neighbours: 1.122447 for a full
    bend up over 2 semitones. */
float bendRatio (int bend, int range);
