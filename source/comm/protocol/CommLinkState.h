#pragma once

#include "comm/state/CommProperties.h"
#include "comm/state/CommType.h"
#include "comm/state/KiruAppProperties.h"
#include "firmware/FirmwareUpdateProperties.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

/**
    The engine's side of the link's trees: the device type's application tree (the preferred link
    type), the link state (CommProperties) and the firmware-update state in the runtime tree, and
    the reports the engine makes through them.

    Threads: bind runs on the message thread (the engine's start), and so do the callbacks below,
    which the wrappers call as they hear their trees. Every other call is made from any thread and
    posts its change to the message thread with a copy of the tree's handle, never this object, so
    that a change posted just before the engine goes still lands safely. An engine thread reads
    the firmware-update state only through isFirmwareUpdateStarted, an atomic copy kept up to date
    on the message thread (docs/device-tree-threads.md).
*/
class CommLinkState
{
public:
    CommLinkState() = default;

    //==============================================================================================
    // Called on the message thread when the trees change, each only when set; set before bind.

    std::function<void (CommType)> onCommTypeChanged;           // the preferred link type
    std::function<void (juce::int64)> onUserCallbackRequested;  // the link state's requestUserCallback
    std::function<void (bool)> onEnabledChanged;                // the link state's enabled
    std::function<void (bool)> onUploadRunningChanged;          // a firmware upload started or ended

    /** Binds the three wrappers (the application tree's if it holds one, the other two made in
        the runtime tree when missing) and starts listening. Once, on the message thread. */
    void bind (juce::ValueTree applicationTree, juce::ValueTree runtimeTree);

    /** The application tree's preferred link type; none when bind found no application tree. */
    std::optional<CommType> getPreferredCommType() const;

    bool isFirmwareUpdateStarted() const noexcept       { return firmwareUpdateStarted.load(); }

    //==============================================================================================
    // Posted to the message thread; dropped before bind and once the trees are gone.

    /** Runs `change` there with a wrapper of the link state. */
    void update (std::function<void (CommProperties&)> change);

    /** The serial port of the connected device (empty: none), into the firmware-update state. */
    void postFirmwareSerialPortName (const juce::String& portName);

    /** Logged as "[comms error: ...]", kept in the error list and announced by the link state's
        trigger. */
    void reportCommsError (const juce::String& text);

    /** Logged as "[critical comms error: ...]" and announced with its text. */
    void reportCriticalCommsError (const juce::String& text);

private:
    static void log (const juce::String& text);

    KiruAppProperties appProperties;
    CommProperties commProperties;
    FirmwareUpdateProperties firmwareUpdateProperties;
    std::atomic<bool> firmwareUpdateStarted { false };  // copy of the firmware-update state's flag

    // The two trees' handles as link threads post them, made once on the message thread by bind.
    // A juce::ValueTree moved off the message thread touches its shared object's listener list,
    // which the message thread may be changing: posts carry these shared pointers instead.
    std::shared_ptr<const juce::ValueTree> linkTreeHandle, firmwareTreeHandle;

    JUCE_DECLARE_NON_COPYABLE (CommLinkState)
};
