/*
 * Runs the link with little on top: a connected callback queues a request for the serial number,
 * and get replies are stored and completed without being decoded here.
 */
#include "comm/LinkOnlyComm.h"

#include "comm/KiruProtocolNames.h"

LinkOnlyComm::LinkOnlyComm (Options optionsToUse)
    : Comm (std::move (optionsToUse))
{
}

LinkOnlyComm::~LinkOnlyComm()
{
    // Stops while this class's part of the object still exists.
    stop();
}

void LinkOnlyComm::initialise (juce::ValueTree, juce::ValueTree)
{
    onConnectedCallbacks.push_back ([this]
    {
        queueGetRequest ("queueRequestSerialNumber", kiruGroupSystem, kSystemParameterSerialNumber, {}, {},
                         [this] { reportCriticalCommsError ("queueRequestSerialNumber failure"); });
    });
}

void LinkOnlyComm::parseGetResponse (const std::uint8_t* reply, std::uint16_t length, std::uint8_t sequence, Action completion)
{
    // Stored first, so whatever the completion does comes after it.
    storeBulkTransferReply (reply, length);
    completeGetResponse (sequence, completion);
}
