#include "comm/state/CommType.h"

namespace
{
    constexpr const char* commTypeNames[] { "SerialCommType", "MidiCommType", "SimulatorCommType", "NoneCommType" };
}

juce::String commTypeToString (CommType commType)
{
    // The kind is stored as its text; a number out of range (from an older caller) reads as none.
    const auto index = static_cast<int> (commType);
    const auto none = static_cast<int> (CommType::noneCommType);

    return commTypeNames[index >= 0 && index < none ? index : none];
}

CommType commTypeFromString (const juce::String& text)
{
    for (int kind = 0; kind < static_cast<int> (CommType::noneCommType); ++kind)
        if (text == commTypeNames[kind])
            return static_cast<CommType> (kind);

    return CommType::noneCommType;
}
