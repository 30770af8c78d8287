#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    The update log of the firmware update service: timed lines in memory, appended to
    "KiruFWUpdateLog.txt" when the service writes it (at the end of an install attempt, a refused
    generation, and program exit).

    Each line is "<time> - <text>" with the time as formatTime gives it. Any thread: a read-write
    lock guards the lines. onLineAdded is called, when set, after each line on the thread that
    added it; the service turns it into the view's log pulse.
*/
class FirmwareUpdateLog
{
public:
    static constexpr juce::int64 maximumFileSize = 5000000;

    /** The source name of the update service's debug-log lines (VeltLogger), its parts' too. */
    static constexpr const char* debugLogSource = "FirmwareUpdaterService";

    /** "3 Oct 2022 9:05:07pm": English month names, 12-hour clock. */
    static juce::String formatTime (juce::Time time);

    void addLine (const juce::String& text);
    /** The lines, each ended by a line feed. */
    juce::String getText() const;
    void clear();

    /** Appends the lines to `file` with CR LF line ends (a file above maximumFileSize bytes is
        emptied first, not rotated), then empties the lines; a file that cannot be written is
        logged to the debug log and the lines are dropped all the same. */
    void appendToFile (const juce::File& file);

    std::function<void()> onLineAdded;      // called only when set

private:
    mutable juce::ReadWriteLock lock;
    juce::StringArray lines;
};
