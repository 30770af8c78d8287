#pragma once

#include "comm/protocol/SendQueueAction.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

/**
    What the engine's parts that send (the polls and write batches, the bulk transfers) ask of the
    engine: the send queue, the one packet of the active request, and the link's reports. Comm
    implements it; each part holds it, never the engine itself.

    Every call is thread-safe, as the engine's requests of the same names are (Comm.h).
*/
class CommEngineLink
{
public:
    using Action = std::function<void (SendQueueAction)>;
    using Bytes = std::vector<std::uint8_t>;

    virtual ~CommEngineLink() = default;

    /** Queues an entry at the back or the front, whatever the link's state. */
    virtual void enqueue (Action action, const juce::String& name, bool atBack, int frameVariant = 0) = 0;

    /** Sends one packet for the active request: [command] + payload (Comm::sendCommand). */
    virtual void sendCommand (std::uint8_t command, const Bytes& payload, bool expectsReply, bool checkConnected,
                              int variantOverride = 0) = 0;

    /** Ends the active request, so that the next entry may leave the queue. */
    virtual void resetActiveSendEvent() = 0;

    virtual bool isConnected() const noexcept = 0;

    /** The largest payload a packet to the device may carry, as SystemInfo gave it. */
    virtual std::uint16_t getLargestBlockSize() const noexcept = 0;

    /** Logged and announced through the link state (Comm::reportCriticalCommsError). */
    virtual void reportCriticalCommsError (const juce::String& text) = 0;
};
