#pragma once

#include "comm/VeltCommParser.h"

#include <juce_core/juce_core.h>

#include <functional>

/**
    A simulated device for VeltCommSimulator: it receives the frames the program sends and hands
    its answers back as frames through sendToHost. Its file system is a folder on the computer,
    and no device path may lead out of it.
*/
class DeviceSimulator
{
public:
    using SendToHost = std::function<void (const std::uint8_t* frame, size_t length)>;

    explicit DeviceSimulator (const juce::File& rootFolder);
    virtual ~DeviceSimulator();

    /** Every frame the transport sends, on the transport's thread. */
    virtual void receive (const std::uint8_t* bytes, size_t length) = 0;

    /** Installed by the transport; called on the thread that called receive. */
    SendToHost sendToHost;

    const juce::File& getRoot() const noexcept      { return root; }

protected:
    const juce::File root;
    VeltCommParser parser;

    JUCE_DECLARE_NON_COPYABLE (DeviceSimulator)
};
