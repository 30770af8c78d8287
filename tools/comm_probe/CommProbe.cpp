// The device link probe, for developers and reviewers: runs the protocol engine on the configured
// serial ports (SOLVANE_SERIAL_PORTS, colon-separated device paths, else the system's USB serial
// ports) and prints, one line each as they happen, the detection states, the connection status,
// the firmware version, the serial number and the comms errors; then exits.
//
//   comm_probe [--seconds N] [--simulator]
//
// --seconds N   run for N seconds (default 10)
// --simulator   talk to the device simulator in the process instead of a port

#include "shell/VeltLogger.h"
#include "comm/state/CommProperties.h"
#include "comm/protocol/LinkOnlyComm.h"

#include <iostream>
#include <mutex>

namespace
{
    std::mutex outputLock;
    double startMs = 0;

    void printLine (const juce::String& text)
    {
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - startMs;
        const std::lock_guard<std::mutex> lock (outputLock);
        std::cout << juce::String (elapsed / 1000.0, 3).paddedLeft (' ', 8) << "  " << text << std::endl;
    }

    /** Prints the engine's comms-error lines as they reach the log. */
    class ErrorPrinter : public juce::Logger
    {
    public:
        void logMessage (const juce::String& message) override
        {
            for (const auto* marker : { "[critical comms error: ", "[comms error: " })
                if (message.contains (marker))
                    printLine (juce::String (marker).substring (1).trimEnd().dropLastCharacters (1) + ": "
                               + message.fromFirstOccurrenceOf (marker, false, false).upToLastOccurrenceOf (" ]", false, false));
        }
    };

    int usage()
    {
        std::cerr << "usage: comm_probe [--seconds N] [--simulator]" << std::endl;
        return 2;
    }
}

int main (int argc, char* argv[])
{
    int seconds = 10;
    bool simulator = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument == "--seconds" && i + 1 < argc)
            seconds = juce::String (argv[++i]).getIntValue();
        else if (argument == "--simulator")
            simulator = true;
        else
            return usage();
    }

    if (seconds <= 0)
        return usage();

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    startMs = juce::Time::getMillisecondCounterHiRes();

    ErrorPrinter errors;
    VeltLogger::setCurrentLogger (&errors);

    juce::ValueTree applicationTree ("PelundType"), runtimeTree ("RuntimeRoot");

    {
        LinkOnlyComm comm (CommOptions::fromCommandLine (simulator ? "simulator" : ""));
        comm.onDeviceDetectionState = [] (DeviceDetectionState state) { printLine ("detection " + deviceDetectionStateName (state)); };
        comm.start (applicationTree, runtimeTree);

        CommProperties link;
        link.attachExisting (runtimeTree);
        link.onConnectedStatus = [] (ConnectionStatus status) { printLine ("connectedStatus " + juce::String ((int) status)); };
        link.onFirmwareVersion = [] (const juce::String& version) { printLine ("firmwareVersion " + version); };
        link.onHardwareSerialNumber = [] (const juce::String& serial) { printLine ("hardwareSerialNumber " + serial); };
        link.setListening (true);

        printLine ("probing " + juce::String (simulator ? "the simulator" : "the serial ports") + " for " + juce::String (seconds) + " s");
        link.setEnabled (true);

        // A real message loop, asleep until there is something to do: runDispatchLoopUntil
        // would look for messages every millisecond.
        auto* messageManager = juce::MessageManager::getInstance();
        juce::Timer::callAfterDelay (seconds * 1000, [messageManager] { messageManager->stopDispatchLoop(); });
        messageManager->runDispatchLoop();
        comm.stop();

        // The last log lines, then the printer goes.
        VeltLogger::flushNow();
        printLine ("done: " + deviceDetectionStateName (comm.getDeviceDetectionState()));
    }

    VeltLogger::setCurrentLogger (nullptr);
    return 0;
}
