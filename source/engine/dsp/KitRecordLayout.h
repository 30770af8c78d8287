#pragma once

#include "engine/dsp/EngineParameterTables.h"

#include <vector>

/**
    Where everything sits in the 903-byte kit record of the drum part. The 25 instruments are
    numbered: synthesised drums 0 to 4, cymbals 5 to 7, the shaker 8, sample drums 9 to 24.

        0-99     5 synthesised drums x 20 bytes (DrumPatch)
        100-139  5 drum mixes x 8 (drum mix)
        140-144  note of each synthesised drum (unsigned)
        145-192  3 cymbals x 16 (CymbalPatch)
        193-204  3 cymbal mixes x 4 (instrument mix)
        205-216  the shaker (ShakerPatch)          217-220  its mix (instrument mix)
        221-668  16 sample drums x 28 (SampleDrumPatch)
        669-796  16 sample-drum mixes x 8 (drum mix)
        797-812  note of each sample drum (signed)
        813-837  MIDI note of each instrument      838-862  priority of each instrument
        863-902  described by no table; zero and never written by the loaders
*/
namespace KitRecordLayout
{
    constexpr int size = 903;
    constexpr int numSynthDrums = 5;
    constexpr int numCymbals = 3;
    constexpr int numSampleDrums = 16;
    constexpr int numInstruments = 25;

    constexpr int firstCymbalInstrument = 5;
    constexpr int shakerInstrument = 8;
    constexpr int firstSampleDrumInstrument = 9;

    constexpr int drumSound (int drum)              { return 20 * drum; }
    constexpr int drumMix (int drum)                { return 100 + 8 * drum; }
    constexpr int drumNote (int drum)               { return 140 + drum; }
    constexpr int cymbalSound (int cymbal)          { return 145 + 16 * cymbal; }
    constexpr int cymbalMix (int cymbal)            { return 193 + 4 * cymbal; }
    constexpr int shakerSound                       = 205;
    constexpr int shakerMix                         = 217;
    constexpr int sampleDrumSound (int sampleDrum)  { return 221 + 28 * sampleDrum; }
    constexpr int sampleDrumMix (int sampleDrum)    { return 669 + 8 * sampleDrum; }
    constexpr int sampleDrumNote (int sampleDrum)   { return 797 + sampleDrum; }
    constexpr int midiNote (int instrument)         { return 813 + instrument; }
    constexpr int priority (int instrument)         { return 838 + instrument; }
    constexpr int firstUndescribedByte              = 863;

    /** One table-described block of the kit record. */
    struct Block
    {
        const char* instrumentType;     // "DrumPatch", "CymbalPatch", "ShakerPatch", "SampleDrumPatch"
        int index;                      // drum, cymbal or sample-drum number; 0 for the shaker
        bool isMix;                     // the instrument's mix block rather than its sound block
        EngineParameterTable table;
        int offset;
    };

    /** Every table-described block, in record order of the instruments: each synthesised drum's
        sound then mix, each cymbal's, the shaker's, each sample drum's. */
    const std::vector<Block>& blocks();
}
