/*
 * Measures loudness by summing the squares of filtered samples into a ring of four sub-blocks and
 * gating the mean power of the ring each time one fills. process drives endSubBlock, finish closes
 * a partly filled sub-block, and getLoudness reads the accumulated result.
 */
#include "engine/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

// f[0] and f[1] are the standard's a1 and a2 with their signs flipped; f[2] to f[4] are b0 to b2.
LoudnessMeter::LoudnessMeter()
{
    // ITU-R BS.1770 K-weighting, 48 kHz.
    shelf.f[0] = 1.69065929318241f;
    shelf.f[1] = -0.73248077421585f;
    shelf.f[2] = 1.53512485958697f;
    shelf.f[3] = -2.69169618940638f;
    shelf.f[4] = 1.19839281085285f;
    highPass.f[0] = 1.99004745483398f;
    highPass.f[1] = -0.99007225036621f;
    highPass.f[2] = 1.0f;
    highPass.f[3] = -2.0f;
    highPass.f[4] = 1.0f;
}

void LoudnessMeter::process (const float* samples, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const float y = highPass.process (shelf.process (samples[i]));
        subBlockSums[subBlockIndex] += y * y;
        if (++subBlockCount >= subBlockLength)
        {
            endSubBlock();
            subBlockCount = 0;
        }
    }
}

void LoudnessMeter::endSubBlock()
{
    const float p = (subBlockSums[0] + subBlockSums[1] + subBlockSums[2] + subBlockSums[3]) * 0.25f
                    / (float) subBlockLength;
    largestPower = std::max (largestPower, p);
    // Step to the oldest sum and clear it for the incoming samples. subBlockCount is left to the
    // caller.
    subBlockIndex = (subBlockIndex + 1) & 3;
    subBlockSums[subBlockIndex] = 0;
    blocks = std::min (blocks + 1, 50);

    if (p >= absoluteGate)
        absoluteMean += (p - absoluteMean) / (float) blocks;
    else if (blocks == 50)
        absoluteMean *= 0.98f;

    if (p >= std::max (absoluteGate, 0.1f * absoluteMean))
    {
        relativeMean += (p - relativeMean) / (float) blocks;
        // The first three blocks still contain empty sub-blocks and would read too low.
        if (blocks > 3)
        {
            gatedSum += p;
            ++gatedCount;
        }
    }
    else if (blocks == 50)
        relativeMean *= 0.99f;
}

void LoudnessMeter::finish()
{
    shelf.clearState();
    highPass.clearState();
    // A partial sub-block is still divided by the full length, so its missing samples count as
    // silence.
    endSubBlock();
    subBlockCount = 0;
}

void LoudnessMeter::reset()
{
    shelf.clearState();
    highPass.clearState();
    std::fill (std::begin (subBlockSums), std::end (subBlockSums), 0.0f);
    subBlockIndex = 0;
    subBlockCount = 0;
    blocks = 0;
    gatedCount = 0;
    absoluteMean = relativeMean = gatedSum = largestPower = 0;
}

float LoudnessMeter::powerToLoudness (float power)
{
    return power > 0 ? -0.691f + 10.0f * std::log10 (power) : -std::numeric_limits<float>::infinity();
}

float LoudnessMeter::getLoudness() const
{
    // Recordings too short for a gated block fall back on the running mean.
    return powerToLoudness (gatedCount > 0 ? gatedSum / (float) gatedCount : relativeMean);
}
