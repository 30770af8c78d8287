#pragma once

#include "harness/FakeMidiSystem.h"
#include "harness/MiniDevice.h"
#include "harness/ScriptedTransport.h"

#include "comm/engine/Comm.h"

/** Link options whose serial transport is answered by `device`; `transport` is set to it. No
    MIDI hub, an empty MIDI system, one scripted port. */
inline CommOptions scriptedDeviceOptions (MiniDevice& device, ScriptedTransport*& transport)
{
    CommOptions options;
    auto scripted = std::make_unique<ScriptedTransport>();
    transport = scripted.get();
    transport->setResponder ([&device] (const std::vector<std::uint8_t>& payload) { return device.answer (payload); });
    options.serialTransport = std::move (scripted);
    options.listSerialPorts = [] { return juce::StringArray ("/dev/scripted"); };
    options.useMidiHub = false;
    options.midiSystem = std::make_shared<FakeMidiSystem>();
    return options;
}

/** A device type's tree holding the link's application settings, as Comm::start expects it. */
inline juce::ValueTree applicationTreeWithSettings()
{
    juce::ValueTree tree ("PelundType");
    KiruAppProperties app;
    app.attachOrCreate (tree);
    return tree;
}
