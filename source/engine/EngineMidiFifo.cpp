/*
 * push stores a message as three header bytes and its own bytes, copied into the ring under the
 * producer lock, and pop undoes this with two reads. The second read needs no check of its own,
 * because header and bytes are published together.
 */
#include "engine/EngineMidiFifo.h"

#include <cstring>

EngineMidiFifo::EngineMidiFifo() = default;

bool EngineMidiFifo::push (int part, const uint8_t* bytes, int length)
{
    if (length <= 0 || bytes == nullptr)
        return true;

    if (length > maxMessageLength || part < 0 || part > 255)
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    const juce::SpinLock::ScopedLockType lock (producerLock);

    // AbstractFifo keeps one byte unused, so 16383 fit: three messages of 4096 bytes take 12297
    // with their headers, which leaves 4086, and a fourth is dropped.
    if (fifo.getFreeSpace() < headerSize + length)
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    const uint8_t header[headerSize] = { static_cast<uint8_t> (part),
                                         static_cast<uint8_t> (length & 0xFF),
                                         static_cast<uint8_t> (length >> 8) };
    // One write of header and bytes, so the consumer never sees half a message.
    const auto scope = fifo.write (headerSize + length);
    // Runs on across both blocks, since the ring's end may split even the header.
    int copied = 0;
    auto copyInto = [&] (int start, int size)
    {
        for (int i = 0; i < size; ++i, ++copied)
            ring[size_t (start + i)] = copied < headerSize ? header[copied] : bytes[copied - headerSize];
    };
    copyInto (scope.startIndex1, scope.blockSize1);
    copyInto (scope.startIndex2, scope.blockSize2);
    return true;
}

void EngineMidiFifo::read (uint8_t* bytes, int length)
{
    const auto scope = fifo.read (length);
    if (scope.blockSize1 > 0)
        std::memcpy (bytes, ring.data() + scope.startIndex1, size_t (scope.blockSize1));
    if (scope.blockSize2 > 0)
        std::memcpy (bytes + scope.blockSize1, ring.data() + scope.startIndex2, size_t (scope.blockSize2));
}

bool EngineMidiFifo::pop (int& part, const uint8_t*& bytes, int& length)
{
    if (fifo.getNumReady() < headerSize)
        return false;

    uint8_t header[headerSize];
    read (header, headerSize);
    part = header[0];
    // A length of 300 was stored as 44 and 1, and comes back as 44 + 256.
    length = header[1] | (header[2] << 8);
    read (scratch.data(), length);
    bytes = scratch.data();
    return true;
}
