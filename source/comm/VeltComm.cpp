/*
 * Holds what the transports share: packet numbering, the path from received bytes to the parser,
 * and status reporting. sendNext takes a number and passes it to the transport's own sendPacket,
 * while setStatus filters, stores and reports each change under one lock.
 */
#include "comm/VeltComm.h"

juce::String veltCommStatusName (VeltCommStatus status)
{
    static constexpr const char* names[] {
        "idle", "openingStart", "opening", "openingSuccess", "openingFailed", "closingStart",
        "closing", "closingSuccess", "closingFailed", "timeout", "legacy"
    };

    const auto index = static_cast<int> (status);
    // The names follow the order of the enum's values, so a new status needs its name at the same
    // place; a value outside the table gives "<unknown>".
    return juce::String ("VeltCommStatus::") + (index >= 0 && index < (int) std::size (names) ? names[index] : "<unknown>");
}

//==================================================================================================
VeltComm::VeltComm (CommType type)
    : commType (type)
{
}

VeltComm::~VeltComm() = default;

std::uint8_t VeltComm::takeSequenceNumber() noexcept
{
    auto current = nextSequenceNumber.load();

    // A failed exchange reloads `current`, so two threads never get the same number from one step.
    // Taking 253 stores 254; taking 254 stores 0.
    while (! nextSequenceNumber.compare_exchange_weak (current, static_cast<std::uint8_t> (current >= 254 ? 0 : current + 1)))
    {
    }

    return current;
}

std::uint8_t VeltComm::sendNext (const std::uint8_t* payload, std::uint16_t length, bool expectsReply, int variant)
{
    const auto number = takeSequenceNumber();
    sendPacket (payload, length, number, expectsReply, variant);
    return number;
}

void VeltComm::parseIncomingBytes (const std::uint8_t* data, std::size_t length)
{
    parser.parse (data, length);
}

void VeltComm::setStatusCallback (StatusCallback callback)
{
    // Taking the lock keeps the callback from being replaced while setStatus is calling it.
    const juce::ScopedLock sl (lock);
    statusCallback = std::move (callback);
}

void VeltComm::setPacketCallback (VeltCommParser::PacketCallback callback)
{
    parser.packetCallback = std::move (callback);
}

void VeltComm::setReadyCallback (ReadyCallback callback)
{
    readyCallback = std::move (callback);
}

void VeltComm::notifyReady()
{
    if (readyCallback)
        readyCallback();
}

bool VeltComm::setStatus (VeltCommStatus newStatus, std::uint16_t value)
{
    const juce::ScopedLock sl (lock);

    if (pendingRequest.load() == newStatus)
        return false;

    // Stored before the callback runs, so that whoever hears openingSuccess finds the transport open.
    if (newStatus == VeltCommStatus::openingStart || newStatus == VeltCommStatus::closingStart)
        pendingRequest = newStatus;

    // A timeout concerns one packet, not the link, so it is reported but getStatus keeps the
    // earlier value.
    if (newStatus != VeltCommStatus::timeout)
        status = newStatus;

    if (statusCallback)
        statusCallback (newStatus, value);

    return true;
}
