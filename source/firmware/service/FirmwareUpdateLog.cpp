/*
 * Collects timed lines in memory under a read-write lock and moves them to a file on demand.
 * addLine stamps and stores a line, then tells the listener; appendToFile writes the joined text
 * and empties the list, so a later call does not write the same lines twice.
 */
#include "firmware/service/FirmwareUpdateLog.h"

#include "shell/FileReplacement.h"
#include "shell/VeltLogger.h"

juce::String FirmwareUpdateLog::formatTime (juce::Time time)
{
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const auto hours = time.getHours();
    // Hours 0 and 12 both show as 12, and 13 shows as 1; the am or pm comes from the 24-hour
    // value.
    const auto hour12 = hours % 12 == 0 ? 12 : hours % 12;

    return juce::String (time.getDayOfMonth()) + " " + months[time.getMonth()] + " " + juce::String (time.getYear())
         + " " + juce::String (hour12) + ":" + juce::String (time.getMinutes()).paddedLeft ('0', 2)
         + ":" + juce::String (time.getSeconds()).paddedLeft ('0', 2) + (hours < 12 ? "am" : "pm");
}

void FirmwareUpdateLog::addLine (const juce::String& text)
{
    {
        const juce::ScopedWriteLock sl (lock);
        lines.add (formatTime (juce::Time::getCurrentTime()) + " - " + text);
    }

    // Called after the lock is released, so a listener may call getText from here without blocking
    // on it.
    if (onLineAdded)
        onLineAdded();
}

juce::String FirmwareUpdateLog::getText() const
{
    const juce::ScopedReadLock sl (lock);
    juce::String text;

    for (const auto& line : lines)
        text << line << "\n";

    return text;
}

void FirmwareUpdateLog::clear()
{
    const juce::ScopedWriteLock sl (lock);
    lines.clear();
}

void FirmwareUpdateLog::appendToFile (const juce::File& file)
{
    if (file.existsAsFile() && file.getSize() > maximumFileSize)
    {
        // Emptied, not rotated.
        if (FileReplacement::replaceWithData (file, nullptr, 0).failed())
            VeltLogger::log (debugLogSource, "Firmware Update unable to empty the log file.");
    }

    const auto text = getText();

    if (text.isNotEmpty())
    {
        // Existing CR LF pairs are reduced first; otherwise they would end up as CR CR LF.
        const auto withCrLf = text.replace ("\r\n", "\n").replace ("\n", "\r\n");
        juce::FileOutputStream out (file);
        bool written = ! out.failedToOpen() && out.writeText (withCrLf, false, false, nullptr);

        if (written)
        {
            // The stream buffers, so a write error may show only once the buffer is flushed.
            out.flush();
            written = out.getStatus().wasOk();
        }

        if (! written)
            VeltLogger::log (debugLogSource, "Firmware Update unable to write log file.");
    }

    clear();
}
