#pragma once

#include <cstdint>

/**
    When a note takes a voice that still sounds, the voice's next block goes into this store and
    fades out under the part's following block, so a steal never clicks.
*/
struct DeclickBuffer
{
    int16_t* store = nullptr;        // 32 samples in the work memory
    uint8_t pending = 0;
};

void declickBufferClear (DeclickBuffer& declick);

/** Adds a block (saturating) into the store and marks it pending; several steals add up. */
void declickBufferAdd (DeclickBuffer& declick, const int16_t* block);

/** Fades a pending store into the part buffer (gain 1 down to 1/32), then clears it. */
void declickBufferApply (DeclickBuffer& declick, int16_t* partBuffer);
