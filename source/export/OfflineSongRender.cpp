/*
 * Renders MIDI tracks into sample blocks through an engine. The length is checked first; then the
 * engine is prepared, a TrackPlayer fills block after block while sending the events at their
 * exact samples, and a TailWatch decides from each finished block whether the sound has ended.
 * Kept blocks go to the sink in order, and the engine is released once the loop is left. The
 * render without a sink is the same loop with a sink that copies into one buffer.
 */
#include "export/OfflineSongRender.h"

#include "export/SongRenderTiming.h"
#include "shell/VeltLogger.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
    // Looks only at the final event of each track, so every track must be sorted by time. Empty
    // tracks are passed over; with no events at all the result is 0.
    double lastTimeStamp (const juce::Array<juce::MidiMessageSequence>& tracks)
    {
        double last = 0.0;
        for (const auto& track : tracks)
            if (track.getNumEvents() > 0)
                last = std::max (last, track.getEventPointer (track.getNumEvents() - 1)->message.getTimeStamp());
        return last;
    }

    // Accepts status bytes 0x80 to 0xEF in messages of at most three bytes; the size is tested
    // first, so an empty message's data is not read.
    bool isChannelMessage (const juce::MidiMessage& m)
    {
        const auto size = m.getRawDataSize();
        return size >= 1 && size <= 3 && ! m.isMetaEvent() && m.getRawData()[0] >= 0x80 && m.getRawData()[0] < 0xF0;
    }

    // A track's place in the playback: `next` indexes both the track's events and sampleTimes,
    // which must therefore stay equally long.
    struct TrackCursor
    {
        const juce::MidiMessageSequence* track = nullptr;
        int next = 0;
        std::vector<juce::int64> sampleTimes;

        bool hasNext() const    { return next < (int) sampleTimes.size(); }
    };

    /** The tracks' events at their sample times, played into the engine as its blocks render. */
    class TrackPlayer
    {
    public:
        // Keeps pointers into `tracks`, so the array must outlive the player and stay unchanged.
        TrackPlayer (const juce::Array<juce::MidiMessageSequence>& tracks, double samplesPerBeat)
            : cursors (static_cast<size_t> (tracks.size()))
        {
            for (int i = 0; i < tracks.size(); ++i)
            {
                auto& cursor = cursors[size_t (i)];
                cursor.track = &tracks.getReference (i);
                // Every event gets a time, even one that will not be sent, to keep the indices
                // aligned. At 120 beats per minute a beat is 24000 samples, so tick 240 falls on
                // sample 24000 x 240 / 480 = 12000.
                for (const auto* holder : *cursor.track)
                    cursor.sampleTimes.push_back (SongRenderTiming::roundOffset (samplesPerBeat * holder->message.getTimeStamp()
                                                                                 / SongRenderTiming::ticksPerBeat));
            }
        }

        /** Renders the block of samples v to v + blockSize, split at every event time; the
            events of one time go out in track order before any further sample. */
        void renderBlock (SongRenderEngine& engine, juce::AudioBuffer<float>& block, juce::int64 v)
        {
            // The end is exclusive: an event exactly at e waits for the next block, where it goes
            // out before that block's first sample.
            const auto e = v + block.getNumSamples();
            auto rendered = v;
            block.clear();

            // nextEventTime answers e when no event is left before it, which ends the loop.
            for (auto at = nextEventTime (e); at < e; at = nextEventTime (e))
            {
                if (rendered < at)
                {
                    engine.render (block, int (rendered - v), int (at - rendered));
                    rendered = at;
                }

                for (size_t t = 0; t < cursors.size(); ++t)
                {
                    auto& c = cursors[t];
                    // The cursor also moves past messages that are not sent; otherwise the same
                    // time would be found again and the outer loop would not end.
                    for (; c.hasNext() && c.sampleTimes[size_t (c.next)] == at; ++c.next)
                    {
                        const auto& m = c.track->getEventPointer (c.next)->message;
                        if (isChannelMessage (m))
                            engine.processMidi (int (t), m.getRawData(), m.getRawDataSize());
                    }
                }
            }

            // Events lie before e, so at least one sample is left to render here, and the whole
            // block when it had no events.
            engine.render (block, int (rendered - v), int (e - rendered));
        }

    private:
        juce::int64 nextEventTime (juce::int64 limit) const
        {
            auto smallest = limit;
            for (const auto& c : cursors)
                if (c.hasNext())
                    smallest = std::min (smallest, c.sampleTimes[size_t (c.next)]);
            return smallest;
        }

        std::vector<TrackCursor> cursors;
    };

    /** The render's end past the song's end g: the block after tailBlocks silent ones, or the
        first that starts beyond g + maxTail. */
    struct TailWatch
    {
        juce::int64 g, maxTail, tailBlocks;
        juce::int64 silentBlocks = 0;

        /** Whether the block that starts at v ends the render (it is then not kept). */
        bool endsWith (const juce::AudioBuffer<float>& block, juce::int64 v, bool& timedOut)
        {
            // A block starting at or before g may still hold the song's last event, so it is kept
            // even when silent.
            if (v <= g)
                return false;

            bool last = false;
            if (block.getMagnitude (0, block.getNumSamples()) < OfflineSongRender::silenceThreshold)
            {
                // Compared before counting: with tailBlocks at 9, nine silent blocks in a row are
                // kept and the tenth ends the render.
                if (silentBlocks == tailBlocks)
                    last = true;
                ++silentBlocks;
            }
            else
            {
                silentBlocks = 0;
            }

            // Tested whatever the loudness, so a hanging note or endless noise cannot keep the
            // render going.
            if (v > g + maxTail)
            {
                VeltLogger::log ("SongExport", "audio export timed out!");
                timedOut = true;
                last = true;
            }
            return last;
        }
    };
}

OfflineSongRender::OfflineSongRender (SongRenderEngine& engineToUse, float beatsPerMinute)
    : engine (engineToUse), tempo (beatsPerMinute)
{
}

juce::int64 OfflineSongRender::requiredSamples (double lastTick, float beatsPerMinute)
{
    // The finite test is needed for NaN, which would pass the comparison with 0.
    if (! SongRenderTiming::isUsableTempo (beatsPerMinute) || ! std::isfinite (lastTick) || lastTick < 0.0)
        return -1;

    const auto g = ticksToSamples (lastTick, beatsPerMinute);
    const auto maxTail = beatsToSamples (64.0, beatsPerMinute);
    // Each part is limited by itself before the sum is formed, so the addition works on bounded
    // values.
    if (g < 0 || maxTail < 0 || g > SongRenderTiming::maxRenderSamples || maxTail > SongRenderTiming::maxRenderSamples)
        return -1;

    // The last block that can be kept starts no later than g + maxTail, so one extra block covers
    // its end. For a song of one beat at 120 beats per minute: 24000 + 1536000 + 256 = 1560256.
    const auto total = g + maxTail + blockSize;
    return total > SongRenderTiming::maxRenderSamples ? -1 : total;
}

juce::int64 OfflineSongRender::songLengthSamples (const juce::Array<juce::MidiMessageSequence>& tracks, float beatsPerMinute)
{
    // Uses the render's own check, so a length is given only for songs that render accepts.
    if (requiredSamples (lastTimeStamp (tracks), beatsPerMinute) < 0)
        return -1;
    return ticksToSamples (lastTimeStamp (tracks), beatsPerMinute);
}

OfflineSongRender::Result OfflineSongRender::render (const juce::Array<juce::MidiMessageSequence>& tracks,
                                                     const std::atomic<bool>& cancelRequested,
                                                     const ProgressCallback& onProgress) const
{
    const auto total = requiredSamples (lastTimeStamp (tracks), tempo);
    // Called only for its error result: it returns before the engine is prepared, so this sink is
    // not used.
    if (total < 0)
        return render (tracks, cancelRequested, onProgress, [] (const juce::AudioBuffer<float>&, int) { return true; });

    // Every kept sample is copied in before anything reads it: no clearing pass over memory
    // sized for the longest possible tail, most of which a render never reaches.
    juce::AudioBuffer<float> output (2, static_cast<int> (total));
    juce::int64 written = 0;
    auto result = render (tracks, cancelRequested, onProgress, [&output, &written] (const juce::AudioBuffer<float>& block, int numSamples)
    {
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, int (written), block, ch, 0, numSamples);
        written += numSamples;
        return true;
    });

    // Cuts the buffer to what was kept, after a cancel too. The samples are preserved and the
    // allocation is reused, not copied into a smaller one.
    output.setSize (2, static_cast<int> (result.keptSamples), true, false, true);
    result.audio = std::move (output);
    return result;
}

OfflineSongRender::Result OfflineSongRender::render (const juce::Array<juce::MidiMessageSequence>& tracks,
                                                     const std::atomic<bool>& cancelRequested,
                                                     const ProgressCallback& onProgress,
                                                     const BlockSink& sink) const
{
    Result result;

    // Fails before prepare, so there is nothing to release on this path.
    const auto total = requiredSamples (lastTimeStamp (tracks), tempo);
    if (total < 0)
    {
        result.error = "the song is too long to render, or its tempo is not above 0";
        return result;
    }

    const double f = SongRenderTiming::samplesPerBeat (tempo);
    const auto g = ticksToSamples (lastTimeStamp (tracks), tempo);
    // At 120 beats per minute a tenth of a beat is 2400 samples, or 9.375 blocks before rounding.
    TailWatch tail { g, beatsToSamples (64.0, tempo),
                     SongRenderTiming::roundPlain (static_cast<double> (SongRenderTiming::roundOffset (f * 0.1)) / blockSize) };
    TrackPlayer player (tracks, f);
    juce::AudioBuffer<float> block (2, blockSize);

    engine.prepare (blockSize, SongRenderTiming::sampleRate);

    int lastPerMille = -1;
    bool sinkFailed = false;

    for (juce::int64 v = 0;; v += blockSize)
    {
        if (cancelRequested.load())
        {
            result.cancelled = true;
            break;
        }

        player.renderBlock (engine, block, v);
        // Judged on the block as the engine rendered it, before the fade-in changes it.
        const bool last = tail.endsWith (block, v, result.timedOut);

        if (! last)
        {
            // The block at 0 cannot be the last, since g is not negative, so the fade is not
            // skipped.
            if (v == 0)
                block.applyGainRamp (0, 2, 0.0f, 1.0f);

            if (! sink (block, blockSize))
            {
                sinkFailed = true;
                break;
            }
            // Counted only after the sink took the block, so a refused one is left out.
            result.keptSamples += blockSize;
        }

        // Reports only when the thousandth changes. With g = 24000 the first block gives 256 /
        // 24000, thousandth 10; once g is reached the fraction stays at 1, so the tail brings no
        // further calls.
        if (onProgress)
        {
            const auto e = v + blockSize;
            const float fraction = g > 0 ? std::min (1.0f, float (double (e) / double (g))) : 1.0f;
            const int perMille = int (fraction * 1000.0f);
            if (perMille != lastPerMille)
            {
                lastPerMille = perMille;
                onProgress (fraction);
            }
        }

        if (last)
            break;
    }

    // Cancel, a refusing sink and the normal end all leave the loop by break, so each prepare gets
    // its release.
    engine.release();

    if (sinkFailed)
    {
        result.error = "the rendered audio could not be stored";
        return result;
    }

    // Also set after a cancel or a timeout; callers must look at those flags as well.
    result.ok = true;
    return result;
}
