// The command layer on the real engine over a scripted transport.

#include "harness/ScriptedTransport.h"

#include "device/commands/KiruComm.h"

#include <gtest/gtest.h>

TEST (KiruCommLifeTest, StartsAndStopsWithoutADevice)
{
    CommOptions options;
    options.serialTransport = std::make_unique<ScriptedTransport>();
    options.listSerialPorts = [] { return juce::StringArray(); };
    options.useMidiHub = false;
    KiruComm comm (std::move (options));
    juce::ValueTree app ("PelundType"), runtime ("RuntimeRoot");
    comm.start (app, runtime);
    comm.stop();
}
