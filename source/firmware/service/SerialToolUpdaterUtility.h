#pragma once

#include "firmware/service/FirmwareUpdaterUtility.h"

/**
    A utility whose tool flashes its chip over the device's serial port, with the device in its
    normal mode: the CapSense and ESP32 updaters, which differ only in the order of the tool's two
    arguments. install fails without a word for a missing file or tool or a stop; it succeeds when
    the tool exits with 0. The install sequence takes the port off the link first.
*/
class SerialToolUpdaterUtility : public FirmwareUpdaterUtility
{
public:
    bool install (const juce::String& portName, const juce::String& filePath,
                  const std::function<bool()>& shouldStop) override;

    juce::StringArray getFileExtensions() const override    { return { extension }; }

protected:
    SerialToolUpdaterUtility (juce::String utilityName, juce::String relativeExecutable, juce::String fileExtension,
                              bool portFirst);

private:
    const juce::String extension;
    const bool portFirst;
};
