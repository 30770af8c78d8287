#pragma once

#include "harness/FakeMidiSystem.h"

#include "comm/protocol/CommOptions.h"

/** Link options that find only the peer's serial port: no MIDI hub, an empty MIDI system, no
    volumes, no update folder. */
inline CommOptions peerLinkOptions (const juce::String& port)
{
    CommOptions options;
    options.listSerialPorts = [port] { return juce::StringArray { port }; };
    options.midiSystem = std::make_shared<FakeMidiSystem>();
    options.useMidiHub = false;
    options.findVolumeByLabel = [] (const juce::String&) { return juce::String(); };
    options.cleanUpTempUpdateFolder = [] {};
    return options;
}
