#include "engine/dsp/SamplePlayer.h"

#include "engine/dsp/EngineFixedPoint.h"
#include "engine/dsp/EngineLanes.h"
#include "engine/dsp/SampleSet.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    constexpr int32_t one = 32768;       // one sample in the read position

    void request (SamplePlayer& p)
    {
        p.requestLength = static_cast<uint16_t> (SamplePlayer::chunkLengthAt (p, p.reference.startOffset));
        // A request the lookup drops, or an owner that does not resolve, must not leave an old
        // chunk's address to be read at the new offset.
        p.reference.data = nullptr;
        if (p.lookup != nullptr)
            sampleLookupRequest (*p.lookup, &p.reference);
        p.waiting = 1;
        p.liveness = SamplePlayer::livenessAfterRequest;
    }

    bool endsAtLoop (const SamplePlayer& p)
    {
        return p.looping != 0 && p.loopEnd - p.chunkStart <= p.chunkLength;
    }

    bool endsSample (const SamplePlayer& p)
    {
        return p.looping == 0 && p.length - p.chunkStart <= p.chunkLength;
    }

    int32_t usable (const SamplePlayer& p)
    {
        const int32_t limit = p.looping != 0 ? p.loopEnd : p.length;
        return std::min (int32_t (p.chunkLength), limit - p.chunkStart);
    }

    void dropChunks (SamplePlayer& p)
    {
        p.chunk = nullptr;
        p.reference.data = nullptr;
    }

    /** The gain, soft clip and rectify stage of each sample, before the DC tracker takes its
        running level off. The ramps may read negative (a level modulated past 32,767), which
        drives u past the 32-bit range: u and the result are 64-bit. The gained sample fits 32
        bits (|m| <= 32,768, R1 + 4,096 <= 36,863) and so does the clip, d - d |d| / 2^32, whose
        product alone needs 64. */
    ENGINE_KERNEL void shape (const int16_t* __restrict in, const int16_t* __restrict ramps, int64_t* __restrict shaped)
    {
        const int16_t* R1 = ramps;
        const int16_t* R2 = ramps + 32;
        const int16_t* R3 = ramps + 64;

        for (int j = 0; j < engine::blockSize; ++j)
        {
            const int32_t m = in[j];
            const int32_t g = m * (R1[j] + 4096);
            const int32_t d = (g < -(1 << 27) ? -(1 << 27) : (g > (1 << 27) - 1 ? (1 << 27) - 1 : g)) * 16;
            const int32_t magD = d ^ (d >> 31);
            const int32_t s = (d - static_cast<int32_t> ((int64_t (magD) * d + (int64_t (1) << 31)) >> 32)) >> 15;
            const int64_t u = int64_t (s - m) * R2[j] + int64_t (m) * 32768;
            const int32_t magM = m ^ (m >> 31);
            shaped[j] = u + (magM - (u >> 17)) * R3[j];
        }
    }

    /** Takes the requested chunk into use; false when it is missing. */
    bool takeNextChunk (SamplePlayer& p)
    {
        if (p.reference.data == nullptr)
            return false;

        p.chunk = p.reference.data;
        p.chunkStart = p.reference.startOffset;
        p.chunkLength = p.requestLength;
        p.waiting = 0;
        return true;
    }

    /** The interpolated sample at pos into m. Where the usable samples run out it follows the
        loop or takes the next chunk, moving pos and avail with it; false when the sample stops
        there. */
    bool readAt (SamplePlayer& p, int32_t& pos, int32_t& avail, int32_t& m)
    {
        for (;;)
        {
            if (pos < 0)
            {
                m = p.lastSample + (((int32_t (p.chunk[0]) - p.lastSample) * (pos & 32767)) >> 15);
                return true;
            }

            if (pos < (avail - 1) * one)
            {
                const int32_t i = pos >> 15;
                const int32_t a = p.chunk[i];
                m = a + (((int32_t (p.chunk[i + 1]) - a) * (pos & 32767)) >> 15);
                p.lastSample = static_cast<int16_t> (a);
                return true;
            }

            // The usable samples have run out: the last one is the left side of what follows.
            p.lastSample = avail > 0 ? p.chunk[avail - 1] : p.lastSample;

            if (endsSample (p))
                return false;

            if (endsAtLoop (p))
            {
                // The chunk requested at the loop start, or this one when the loop lies inside it.
                if (p.reference.startOffset != p.chunkStart ? ! takeNextChunk (p) : p.loopStart < p.chunkStart)
                    return false;

                pos = pos - avail * one + (p.loopStart - p.chunkStart) * one;
                p.waiting = 0;
            }
            else
            {
                const int32_t oldLength = p.chunkLength;
                if (! takeNextChunk (p))
                    return false;

                pos -= oldLength * one;
            }

            avail = usable (p);
        }
    }

    /** One block read at the rate gliding from prevRate to rate; a sample that stops leaves
        silence after it and lets its chunks go. */
    void interpolateBlock (SamplePlayer& p, int16_t* out)
    {
        int32_t avail = usable (p);
        int32_t step = int32_t (p.prevRate) * 4;
        const int32_t dstep = (int32_t (p.rate) - int32_t (p.prevRate)) >> 3;
        int32_t pos = p.pos;

        for (int k = 0; k < engine::blockSize; ++k)
        {
            int32_t m = 0;

            if (! readAt (p, pos, avail, m))
            {
                std::fill (out + k, out + engine::blockSize, int16_t (0));
                dropChunks (p);
                p.lastSample = 0;
                p.liveness = 0;
                break;
            }

            out[k] = static_cast<int16_t> (m);
            step += dstep;
            pos += step;
        }

        p.pos = pos;
        p.prevRate = p.rate;
    }

    /** Shaping: the DC tracker is the only recursion, so the rest runs first in vector lanes. */
    void shapeBlock (SamplePlayer& p, const int16_t* ramps, int16_t* out)
    {
        int64_t shaped[engine::blockSize];
        engine::runKernel<shape> (out, ramps, shaped);
        int64_t l = int64_t (p.dcState) * 32768;

        for (int j = 0; j < engine::blockSize; ++j)
        {
            const int64_t a = shaped[j] - l;
            l += a >> 11;
            out[j] = engine::sat16 (a >> 15);
        }

        p.dcState = engine::sat16 ((l + 16384) >> 15);
    }

    /** Asks for the chunk the next block will need: the one after this, or the loop's start. */
    void requestAhead (SamplePlayer& p)
    {
        if (p.chunk == nullptr || p.waiting != 0)
            return;

        if (endsSample (p))
        {
            p.waiting = 1;
        }
        else if (endsAtLoop (p))
        {
            if (p.reference.startOffset > p.loopStart)
            {
                p.reference.startOffset = p.loopStart;
                request (p);
            }
        }
        else
        {
            p.reference.startOffset += p.chunkLength;
            request (p);
        }
    }
}

int SamplePlayer::chunkLengthAt (const SamplePlayer& p, int32_t offset)
{
    const int32_t toLoopEnd = p.loopEnd - offset;
    if (p.looping != 0 && toLoopEnd >= 2049 && toLoopEnd <= 2431)
        return 1024;

    return std::clamp (p.length - offset, 0, maxChunk);
}

int32_t SamplePlayer::samplesLeft (const SamplePlayer& p)
{
    if (p.looping != 0)
        return std::numeric_limits<int32_t>::max();

    return p.length - p.chunkStart - (p.pos >> 15);
}

void SamplePlayer::stop (SamplePlayer& p)
{
    SampleLookup* lookup = p.lookup;
    p = SamplePlayer {};
    p.lookup = lookup;
}

void SamplePlayer::start (SamplePlayer& p, const stSampleSet* set, int note, int velocity, float freq, int pitchOffset)
{
    stop (p);

    if (set == nullptr)
        return;

    const int slot = sampleSetSelectTransposed (*set, note, velocity, pitchOffset);
    if (slot < 0)
        return;

    const stSampleInfo& info = *set->samples[slot];
    if (info.length <= 0)
        return;

    p.info = &info;
    p.length = info.length;
    p.loopEnd = std::min (info.loopEnd, info.length);
    p.loopStart = info.loopStart;
    p.looping = info.loopEnd != 0 && info.loopStart >= 0 && info.loopStart < p.loopEnd ? 1 : 0;
    if (p.looping == 0)
        p.loopEnd = 0;

    // Wraps as the lookup compares: an index outside every set resolves to nothing.
    p.reference.sampleIndex = static_cast<int32_t> (static_cast<uint32_t> (set->firstSlot) + static_cast<uint32_t> (slot));
    p.reference.startOffset = 0;

    const float pitch = info.pitch;
    if (pitch > 0.0f)
        p.rateBase = freq * 8192.0f / pitch;
    else if (pitch < 0.0f)
        p.rateBase = -8192.0f / pitch;
    else
        p.rateBase = 8192.0f;

    request (p);
}

void SamplePlayer::restart (SamplePlayer& p)
{
    if (p.info != nullptr && p.length > 0 && (p.reference.startOffset != 0 || p.chunk == nullptr))
    {
        dropChunks (p);
        p.reference.startOffset = 0;
        request (p);
    }

    p.pos = 0;
    p.chunkStart = 0;
}

void SamplePlayer::render (SamplePlayer& p, float rateMultiplier, const int16_t* ramps, int16_t* out)
{
    const float r = rateMultiplier * p.rateBase;
    p.rate = static_cast<uint16_t> (r > 0.0f ? std::min (r, 65535.0f) : 0.0f);   // NaN fails r > 0

    if (p.chunk == nullptr)
    {
        if (p.info == nullptr || ! takeNextChunk (p))
        {
            std::fill (out, out + engine::blockSize, int16_t (0));
            if (p.liveness > 0)
                --p.liveness;
            return;
        }

        p.prevRate = p.rate;
    }

    interpolateBlock (p, out);
    shapeBlock (p, ramps, out);
    requestAhead (p);
}
