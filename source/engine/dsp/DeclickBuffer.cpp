/*
 * Sums the blocks of stolen voices in one store and fades that sum once into the part buffer.
 */
#include "engine/dsp/DeclickBuffer.h"

#include "engine/dsp/EngineFixedPoint.h"

void declickBufferClear (DeclickBuffer& declick)
{
    if (declick.store != nullptr)
        for (int j = 0; j < engine::blockSize; ++j)
            declick.store[j] = 0;

    declick.pending = 0;
}

void declickBufferAdd (DeclickBuffer& declick, const int16_t* block)
{
    for (int j = 0; j < engine::blockSize; ++j)
        declick.store[j] = engine::sat16 (int32_t (declick.store[j]) + block[j]);

    declick.pending = 1;
}

void declickBufferApply (DeclickBuffer& declick, int16_t* partBuffer)
{
    if (declick.pending == 0)
        return;

    for (int j = 0; j < engine::blockSize; ++j)
        partBuffer[j] = engine::sat16 (int32_t (partBuffer[j]) + ((int32_t (declick.store[j]) * (65536 - 2048 * j)) >> 16));

    // Clearing also drops the pending flag; without it the same block would fade in again under
    // the next one.
    declickBufferClear (declick);
}
