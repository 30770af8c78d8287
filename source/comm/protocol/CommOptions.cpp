/*
 * Builds the engine's options from the command line, where the word simulator replaces the serial
 * transport with a simulated device.
 */
#include "comm/protocol/CommOptions.h"

#include "shell/SystemFolders.h"
#include "comm/KiruDeviceSimulator.h"
#include "comm/VeltCommSimulator.h"

CommOptions CommOptions::fromCommandLine (const juce::String& commandLine)
{
    CommOptions result;

    // Whole tokens are compared, case included, so "Simulator" leaves the defaults.
    if (juce::StringArray::fromTokens (commandLine, true).contains ("simulator"))
    {
        auto root = SystemFolders::getTemporaryFolder().getChildFile ("Simulator");
        root.createDirectory();
        result.serialTransport = std::make_unique<VeltCommSimulator> (std::make_unique<KiruDeviceSimulator> (root, "K2SIM00001"));
    }

    return result;
}

