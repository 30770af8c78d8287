/*
 * Turns a detection state's number into its log name through a table in the enum's order: 12 gives
 * "DeviceDetectionState::connected", -1 and 14 give "UNKNOWN".
 */
#include "comm/protocol/DeviceDetectionState.h"

juce::String deviceDetectionStateName (int state)
{
    static constexpr const char* names[] {
        "invalid", "getList", "tryCurrentPort", "waitingForOpenToComplete", "tryNextPort", "startDfuCheck",
        "checkDfuMode", "deviceInDfuMode", "startingCommsSwitch", "waitingForCommsSwitchClose",
        "openingNewComms", "waitingForSystemInfo", "connected", "idle"
    };

    if (state < 0 || state >= (int) std::size (names))
        return "UNKNOWN";

    return juce::String ("DeviceDetectionState::") + names[state];
}
