#include "device/commands/KiruComm.h"

KiruComm::KiruComm (Options optionsToUse)
    : Comm (std::move (optionsToUse))
{
}

KiruComm::~KiruComm()
{
    stop();
}

void KiruComm::initialise (juce::ValueTree, juce::ValueTree)
{
}

void KiruComm::parseGetResponse (const std::uint8_t* reply, std::uint16_t length, std::uint8_t sequence, Action completion)
{
    storeBulkTransferReply (reply, length);
    completeGetResponse (sequence, completion);
}

void KiruComm::bindParameterSenders()
{
    // Filled by the parameter sender map.
}

void KiruComm::queueRequestPatchData()
{
    // Filled with the patch read-back table.
}
