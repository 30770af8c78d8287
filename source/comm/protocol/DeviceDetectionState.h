#pragma once

#include <juce_core/juce_core.h>

/** Where the engine's device detection stands. The engine enters neither invalid, deviceInDfuMode
    nor idle; the values are the device link's, shown in log lines by name. */
enum class DeviceDetectionState : int
{
    invalid                    = 0,
    getList                    = 1,
    tryCurrentPort             = 2,
    waitingForOpenToComplete   = 3,
    tryNextPort                = 4,
    startDfuCheck              = 5,
    checkDfuMode               = 6,
    deviceInDfuMode            = 7,
    startingCommsSwitch        = 8,
    waitingForCommsSwitchClose = 9,
    openingNewComms            = 10,
    waitingForSystemInfo       = 11,
    connected                  = 12,
    idle                       = 13
};

/** "DeviceDetectionState::" + the name; "UNKNOWN" for a value without one. */
juce::String deviceDetectionStateName (int state);

inline juce::String deviceDetectionStateName (DeviceDetectionState state)
{
    return deviceDetectionStateName (static_cast<int> (state));
}
