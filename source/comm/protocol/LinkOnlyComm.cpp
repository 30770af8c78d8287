/*
 * Supplies the engine with one low-priority battery poll and a serial-number request on
 * connection; the poll's reply only clears its in-flight byte, which lets the next tick ask again.
 */
#include "comm/protocol/LinkOnlyComm.h"

#include "comm/KiruProtocolNames.h"
#include "shell/ByteOrder.h"

namespace
{
    constexpr std::uint16_t batteryParameterId = 15;   // State group: the charge in percent
}

LinkOnlyComm::LinkOnlyComm (Options optionsToUse)
    : Comm (std::move (optionsToUse))
{
}

// Stopped here because the overrides and batteryPollInFlight are gone once the base destructor
// runs.
LinkOnlyComm::~LinkOnlyComm()
{
    stop();
}

void LinkOnlyComm::initialise (juce::ValueTree, juce::ValueTree)
{
    addPoll (PollPriority::low, PollEntry (&batteryPollInFlight, [this]
    {
        queuePollRequest ("queueRequestBatteryChargePercent", KiruProtocol::kiruGroupState, batteryParameterId, &batteryPollInFlight);
    }, KiruProtocol::kiruGroupState, batteryParameterId));

    onConnectedCallbacks.push_back ([this] { queueRequestSerialNumber(); });
}

void LinkOnlyComm::parseGetResponse (const std::uint8_t* reply, std::uint16_t length, std::uint8_t sequence, Action completion)
{
    storeBulkTransferReply (reply, length);

    // The group byte and two id bytes must be present before they are read.
    if (length >= 3 && reply[0] == KiruProtocol::kiruGroupState && ByteOrder::readBigEndian16 (reply + 1) == batteryParameterId)
        batteryPollInFlight.exchange (0);

    completeGetResponse (sequence, completion);
}
