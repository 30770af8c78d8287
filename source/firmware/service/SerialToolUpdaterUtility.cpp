/*
 * Checks the file, the tool and the stop request in that order, then lets runTool do the flashing
 * and sends each output line to the log. Of the refusals made here, only the placeholder one is
 * logged.
 */
#include "firmware/service/SerialToolUpdaterUtility.h"

SerialToolUpdaterUtility::SerialToolUpdaterUtility (juce::String utilityName, juce::String relativeExecutable,
                                                    juce::String fileExtension, bool portGoesFirst)
    : FirmwareUpdaterUtility (std::move (utilityName), std::move (relativeExecutable)),
      extension (std::move (fileExtension)), portFirst (portGoesFirst)
{
}

bool SerialToolUpdaterUtility::install (const juce::String& portName, const juce::String& filePath,
                                        const std::function<bool()>& shouldStop)
{
    if (filePath.isEmpty() || ! juce::File (filePath).exists())
        return false;

    if (executablePath.isEmpty() || ! juce::File (executablePath).exists())
        return false;

    if (shouldStop && shouldStop())
        return false;

    if (refusePlaceholder (filePath))
        return false;

    // With portFirst the tool gets "/dev/ttyACM0 fw.bin", otherwise "fw.bin /dev/ttyACM0"; runTool
    // puts the executable in front.
    const auto arguments = portFirst ? juce::StringArray { portName, filePath } : juce::StringArray { filePath, portName };
    return runTool (arguments, [this] (const juce::String& line) { log (line); }, shouldStop) == 0;
}
