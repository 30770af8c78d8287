#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <vector>

/**
    The pending audio-engine parameter writes of one device part. Each writer yields the bytes of
    one write ([address hi][address lo][value], or [0][1][part] to reload a synth part); one drain
    entry of the send queue at a time packs them into as few SETs as the device's packet allows.

    `scheduled` is true while a drain entry for the batch is queued or about to be; both fields are
    read and changed only under the lock of CommPollsAndWriteBatches, which owns the batches.
*/
struct WriteBatch
{
    using Writer = std::function<std::vector<std::uint8_t>()>;

    bool scheduled = false;
    std::deque<Writer> writers;
};
