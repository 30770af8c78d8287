#include "comm/state/CommType.h"

namespace
{
    constexpr const char* commTypeNames[] { "SerialCommType", "MidiCommType", "SimulatorCommType", "NoneCommType" };
}

juce::String commTypeToString (int commType)
{
    if (commType < serialCommType || commType > noneCommType)
        commType = noneCommType;

    return commTypeNames[commType];
}

CommType commTypeFromString (const juce::String& text)
{
    for (int kind = serialCommType; kind < noneCommType; ++kind)
        if (text == commTypeNames[kind])
            return static_cast<CommType> (kind);

    return noneCommType;
}
