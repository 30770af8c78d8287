#pragma once

#include <juce_core/juce_core.h>

/** The kind of device link, stored as text (the preferred kind lives in KiruAppProperties, the
    transports carry their own). */
enum class CommType : int
{
    serialCommType    = 0,
    midiCommType      = 1,
    simulatorCommType = 2,
    noneCommType      = 3
};

/** "SerialCommType", "MidiCommType", "SimulatorCommType"; "NoneCommType" for any other value. */
juce::String commTypeToString (CommType commType);

/** The three exact texts (case-sensitive) give 0, 1 and 2; anything else, empty text included, 3. */
CommType commTypeFromString (const juce::String& text);
