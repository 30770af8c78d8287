/*
 * Holds what the chip updaters share: matching a file by its extension, refusing placeholder
 * images, and running a flashing tool. runTool spaces successive starts by means of
 * lastToolStartTime, has a tool from toolsFolder checked, then blocks in ToolRunner::run while the
 * raw output chunks are cut into lines for the caller's callback. The callback therefore runs
 * inside runTool, on the calling thread. executablePath must be set before runTool is called.
 */
#include "firmware/service/FirmwareUpdaterUtility.h"

#include "firmware/EmbeddedTools.h"
#include "firmware/PlaceholderImage.h"
#include "firmware/VolumeFileCopy.h"
#include "firmware/service/ToolRunner.h"

#include <string>

FirmwareUpdaterUtility::FirmwareUpdaterUtility (juce::String utilityName, juce::String relativeExecutable)
    : relativeExecutablePath (std::move (relativeExecutable)), name (std::move (utilityName))
{
}

bool FirmwareUpdaterUtility::canHandleFile (const juce::String& filePath) const
{
    return getFileExtensions().contains (VolumeFileCopy::extensionOf (filePath), false);
}

// True means refused, so an install step has to return false on it, before it copies the file or
// starts a tool.
bool FirmwareUpdaterUtility::refusePlaceholder (const juce::String& filePath) const
{
    if (! PlaceholderImage::isPlaceholder (juce::File (filePath)))
        return false;

    log ("ERROR: " + filePath + " is a placeholder image, not device firmware: the " + name + " utility will not flash it");
    return true;
}

void FirmwareUpdaterUtility::pause (int ms) const
{
    if (sleepMs)
        sleepMs (ms);
    else
        juce::Thread::sleep (ms);
}

juce::uint32 FirmwareUpdaterUtility::now() const
{
    // runTool subtracts readings of this clock as unsigned 32-bit values, so the difference stays
    // right when the counter wraps: 5 - 0xFFFFFFF0 is 21.
    return millisecondCounter ? millisecondCounter() : juce::Time::getMillisecondCounter();
}

int FirmwareUpdaterUtility::runTool (juce::StringArray arguments, const std::function<void (const juce::String&)>& lineCallback,
                                     const std::function<bool()>& shouldStop)
{
    // ToolRunner takes the first element as the executable's path, so callers pass only the tool's
    // own arguments.
    arguments.insert (0, executablePath);
    log ("Executing: " + arguments.joinIntoString (" "));

    // A whole interval, not the rest of it: the chips need the time after a tool lets go.
    if (now() - lastToolStartTime < (juce::uint32) minimumToolInterval)
        pause (minimumToolInterval);

    // Read again after the pause: with the last start at 5000 and a call at 5400, the pause lasts
    // 1000 ms and about 6400 is stored.
    lastToolStartTime = now();

    // Only a tool at its own place in toolsFolder is checked; an executablePath that points
    // elsewhere is run as it is.
    if (toolsFolder != juce::File() && relativeExecutablePath.isNotEmpty()
         && juce::File (executablePath) == toolsFolder.getChildFile (relativeExecutablePath))
    {
        if (const auto checked = EmbeddedTools::ensureExecutable (toolsFolder, relativeExecutablePath); checked.failed())
            log ("ERROR: " + checked.getErrorMessage());
    }

    std::string pending;

    const auto emitLine = [&] (const char* data, size_t size)
    {
        if (lineCallback)
            lineCallback (juce::String::fromUTF8 (data, (int) size));
    };

    const auto onOutput = [&] (const char* data, size_t size)
    {
        pending.append (data, size);
        // Either character ends a line, so "ab\r\ncd" hands on "ab" and an empty line, and "cd"
        // stays in pending for the next chunk.
        const auto lastBreak = pending.find_last_of ("\r\n");

        if (lastBreak == std::string::npos)
        {
            // No line end yet: hand on whole pieces of the longest length.
            while (pending.size() >= maxLineBytes)
            {
                emitLine (pending.data(), maxLineBytes);
                pending.erase (0, maxLineBytes);
            }

            return;
        }

        size_t start = 0;

        while (start <= lastBreak)
        {
            // Finds a break each time, because start is not past lastBreak; end is never npos
            // here.
            const auto end = pending.find_first_of ("\r\n", start);
            auto lineStart = start;

            // A line of 65536 bytes still goes out whole; one byte more is cut in two.
            while (end - lineStart > maxLineBytes)
            {
                emitLine (pending.data() + lineStart, maxLineBytes);
                lineStart += maxLineBytes;
            }

            emitLine (pending.data() + lineStart, end - lineStart);
            start = end + 1;
        }

        pending.erase (0, lastBreak + 1);
    };

    const auto outcome = ToolRunner::run (arguments, onOutput, shouldStop, toolTimeoutMs);

    switch (outcome.ending)
    {
        case ToolRunner::Ending::timedOut:
            log ("ERROR: " + name + " tool did not end within " + juce::String (toolTimeoutMs / 1000.0) + " s and was stopped");
            // A tool may catch SIGTERM and exit with 0, which would read as success; that 0
            // becomes -1, while a code such as 143 is kept.
            return outcome.exitCode == 0 ? -1 : outcome.exitCode;

        case ToolRunner::Ending::stopped:
            log (name + " tool stopped: the update was cancelled");
            return outcome.exitCode == 0 ? -1 : outcome.exitCode;

        case ToolRunner::Ending::notStarted:
            return -1;

        case ToolRunner::Ending::exited:
        case ToolRunner::Ending::signalled:
            break;
    }

    // Text after the last line end is not a line.
    return outcome.exitCode;
}
