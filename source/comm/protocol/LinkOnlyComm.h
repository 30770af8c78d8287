#pragma once

#include "comm/protocol/Comm.h"

/**
    The engine with the least command layer there can be: on connection it asks for the serial
    number, and it completes every other GET reply after storing the bulk-exchange rows. Its one
    poll asks for the battery level every second and drops the answer: the engine judges a
    connected link that sends nothing for five seconds to have stalled, so without a poll it would
    drop and find the device over and over. It installs no device-tree callbacks.

    It runs the link where the real command layer does not exist yet: the console probe, and the
    program's interim start-up.
*/
class LinkOnlyComm : public Comm
{
public:
    explicit LinkOnlyComm (Options options = {});
    ~LinkOnlyComm() override;

protected:
    void initialise (juce::ValueTree applicationTree, juce::ValueTree runtimeTree) override;
    void parseGetResponse (const std::uint8_t* reply, std::uint16_t length, std::uint8_t sequence, Action completion) override;

private:
    std::atomic<std::uint8_t> batteryPollInFlight { 0 };
};
