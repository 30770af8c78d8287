#pragma once

#include "comm/MillisecondTimeout.h"
#include "comm/VeltComm.h"
#include "comm/protocol/PullRateLimit.h"
#include "firmware/FirmwareRecovery.h"
#include "midi/MidiSystem.h"

#include <functional>
#include <memory>

/** What the engine is built on, for the program (all defaults), the simulator and tests. */
struct CommOptions
{
    /** Stands in for the serial transport, and is driven exactly like it (the simulator, or a
        test's scripted transport); none: the system's serial ports. */
    std::unique_ptr<VeltComm> serialTransport;

    /** The serial ports detection walks, read again at each pass; none: SerialPort::listPorts
        for the system's serial transport, the one name "simulator" for a stand-in. */
    std::function<juce::StringArray()> listSerialPorts;

    /** The MIDI system of the MIDI transport (none: the system's) and whether it takes the
        ports of the process's MIDI hub while it is open. */
    std::shared_ptr<MidiSystem> midiSystem;
    bool useMidiHub = true;

    /** The DFU check's volume lookup, image copy and clean-up; none: the firmware side's. */
    std::function<juce::String (const juce::String& label)> findVolumeByLabel;
    std::function<juce::Result (const juce::String& label, const RecoveryImage& image)> copyRecoveryImage;
    std::function<void()> cleanUpTempUpdateFolder;

    /** The stall watchdog's clock; none: the monotonic millisecond counter. */
    MillisecondTimeout::Clock stallClock;

    /** The least a running pull must carry (tests shorten its window). */
    PullRateLimit pullRateLimit;

    /** The options that a command line asks for: "simulator" puts the device simulator in the
        serial transport's place, with its file system under the program's temporary folder
        ("Simulator") and a second-generation serial number. */
    static CommOptions fromCommandLine (const juce::String& commandLine);
};
