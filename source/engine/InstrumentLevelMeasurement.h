#pragma once

#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/EngineWorkBuffers.h"
#include "engine/dsp/EnvelopeParams.h"
#include "engine/LoudnessMeter.h"
#include "engine/dsp/NoiseSource.h"
#include "engine/dsp/SampleLookup.h"
#include "engine/dsp/SynthVoice.h"

#include <atomic>
#include <cstdint>

/**
    How loud a synth patch plays, turned into its outputLevel byte. A voice of its own plays notes
    36, 55 and 72 at velocity 100 under every combination of 0, 63 and 126 on the three controller
    sources (81 notes); each note is held, released and measured by a gated loudness meter, and
    the loudest note, weighed with the mean, sets the level: part gains grow as
    (outputLevel + 129)^2, so (outputLevel + 129)^2 x loudness stays near levelConstant for every
    patch.

    The measurement works on its own copy of the patch; sample patches play through its lookup,
    whose slot 0 the owner attaches. It renders on the calling thread; only the cancel flag is
    shared. It keeps pointers into itself: construct it in place and never copy it.
*/
struct InstrumentLevelMeasurement
{
    static constexpr int patchSize = 128;
    static constexpr int outputLevelByte = 93;
    static constexpr float levelConstant = 33457736.0f;
    static constexpr int maxHoldBlocks = 1000;

    SynthVoice voice;
    EnvelopeParams envelopes[3];         // amp, VCA2, filter: the voice's own
    NoiseSource noise;
    SampleLookup lookup;
    LoudnessMeter meter;
    float output[engine::blockSize] = {};
    uint8_t patch[patchSize] = {};
    std::atomic<bool> cancelRequested { false };
    int quietestOutputLevel = 0;         // the level byte the quietest note alone would give
    int loudestOutputLevel = 0;          // and the loudest
    EngineWorkBuffers work {};           // noise, the voice's scratch and string, its output block

    InstrumentLevelMeasurement();
    InstrumentLevelMeasurement (const InstrumentLevelMeasurement&) = delete;
    InstrumentLevelMeasurement& operator= (const InstrumentLevelMeasurement&) = delete;

    /** Copies the 128 patch bytes to measure. */
    void setPatch (const uint8_t* bytes);

    /** From any thread: the measurement under way (or the next one) stops with false. */
    void cancel()                        { cancelRequested.store (true); }

    /** A fresh voice, noise and envelopes, attached to this record's buffers and lookup. */
    static void start (InstrumentLevelMeasurement& measurement);

    /** clamp (truncate (sqrt (levelConstant / loudness)) - 129, -127, 127); 127 for a loudness
        that is not above 0. */
    static int outputLevelFor (float loudness);
};

/** Measures the patch; true when it has written a new outputLevel into the measurement's patch.
    False, with the patch unchanged, when the new level is within 1 of the old, when the patch is
    silent, and when cancelled (the flag is cleared). */
bool measureInstrumentLevel (InstrumentLevelMeasurement& measurement);
