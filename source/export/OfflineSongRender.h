#pragma once

#include "export/SongRenderEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>

/**
    A song's MIDI tracks played sample-accurately into a SongRenderEngine, 256 samples a block at
    48 kHz, then on past the song's end until the sound has died away.

    Track i plays engine part i (0 Lead, 1 Chords, 2 Bass, 3 Drums). An event at t ticks sounds at
    sample R(f x t / 480), f = 2,880,000 / tempo; a block is split at every event time, and events
    of one time go out in track order before any further sample. Meta and system messages never
    reach the engine (a meta event's data bytes would read as a channel message there).

    After the song's end g (the latest event's sample), each block that starts beyond g is tested:
    below 0.001 it counts as silent, anything louder starts the count again. The render ends with
    the block after tailBlocks = R0(R(f x 0.1) / 256) silent ones, or with the first block that
    starts beyond g + R(64 f) ("audio export timed out!"); that last block is not kept. The first
    two samples fade in (x 0, x 0.5).

    The length is checked before anything is allocated: a tempo that is not above 0, or a song
    whose longest possible result passes SongRenderTiming::maxRenderSamples, gives a failed result.
    Cancel is tested before each block; a cancelled render keeps what it rendered.

    Each kept block goes to a BlockSink as soon as it is known to be kept, so a writer can stream
    the song to its file without the whole render in memory; the render without a sink collects
    the blocks into Result::audio.
*/
class OfflineSongRender
{
public:
    static constexpr int blockSize = 256;
    static constexpr float silenceThreshold = 0.001f;

    struct Result
    {
        bool ok = false;
        bool cancelled = false;
        bool timedOut = false;
        juce::String error;
        /** The samples kept (a multiple of blockSize); the sink has had all of them. */
        juce::int64 keptSamples = 0;
        /** Only from the render without a sink. */
        juce::AudioBuffer<float> audio;
    };

    /** Takes one kept block: the first `numSamples` of both channels of `block`, in order, from
        the export's thread. False stops the render as failed. */
    using BlockSink = std::function<bool (const juce::AudioBuffer<float>& block, int numSamples)>;

    /** Progress of the render (0..1 of the song); called at most about a thousand times. */
    using ProgressCallback = std::function<void (float)>;

    OfflineSongRender (SongRenderEngine& engineToUse, float beatsPerMinute);

    /** The song's length g in samples; -1 when the tempo or the length is out of range. */
    static juce::int64 songLengthSamples (const juce::Array<juce::MidiMessageSequence>& tracks, float beatsPerMinute);

    /** The buffer the render needs for tracks ending at `lastTick`: g + 64 beats + one block; -1
        when out of range. */
    static juce::int64 requiredSamples (double lastTick, float beatsPerMinute);

    /** The whole render held in Result::audio. */
    Result render (const juce::Array<juce::MidiMessageSequence>& tracks,
                   const std::atomic<bool>& cancelRequested,
                   const ProgressCallback& onProgress) const;

    /** The render handed to `sink` block by block; Result::audio stays empty. */
    Result render (const juce::Array<juce::MidiMessageSequence>& tracks,
                   const std::atomic<bool>& cancelRequested,
                   const ProgressCallback& onProgress,
                   const BlockSink& sink) const;

private:
    SongRenderEngine& engine;
    const float tempo;
};
