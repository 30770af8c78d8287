#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    The updater of one of the device's chips: which firmware files it takes (by extension), whether
    the device must be in bootloader mode first, whether it runs a flashing tool, and how it
    installs one file.

    The install sequence builds one of each per job on the service's thread, connects onError and
    onLog to the update log, sets executablePath (and toolsFolder, so that a tool is checked
    against the one the program carries before each run) and calls install. Everything runs on
    that thread; callbacks are called only when set.

    A utility never copies or flashes a placeholder image (PlaceholderImage): it logs one line and
    fails.
*/
class FirmwareUpdaterUtility
{
public:
    virtual ~FirmwareUpdaterUtility() = default;

    /** Installs one file; true on success. `shouldStop` is the service thread's stop request,
        checked before any tool runs or any file is copied (and while a tool runs). */
    virtual bool install (const juce::String& portName, const juce::String& filePath,
                          const std::function<bool()>& shouldStop) = 0;

    virtual juce::StringArray getFileExtensions() const = 0;
    virtual bool needsBootloaderMode() const        { return false; }
    virtual bool needsUtilityExecutable() const     { return true; }

    /** Whether the extension of the file's name (after the last "/" or "\") is one of ours; case
        counts. */
    virtual bool canHandleFile (const juce::String& filePath) const;

    /** Runs the tool at executablePath with the arguments and hands each complete line of its
        output to lineCallback. Returns the exit code (128 + signal for a tool a signal ended), or
        -1 when the tool could not be started (nothing logged after "Executing: "). A time-out
        (toolTimeoutMs) or a stop ends the tool's process group: one log line, a failed run. */
    int runTool (juce::StringArray arguments, const std::function<void (const juce::String&)>& lineCallback,
                 const std::function<bool()>& shouldStop = {});

    std::function<void (const juce::String&)> onError;
    std::function<void (const juce::String&)> onLog;

    juce::String relativeExecutablePath;
    juce::String executablePath;
    juce::String name;
    bool enabled = true;

    /** The folder the program unpacks its tools into; when set, runTool puts the executable back
        as carried when it is missing or changed. */
    juce::File toolsFolder;

    juce::uint32 lastToolStartTime = 0;
    int minimumToolInterval = 1000;
    int toolTimeoutMs = 10 * 60 * 1000;

    /** The pacing clock and sleep; none: the millisecond counter and Thread::sleep. */
    std::function<juce::uint32()> millisecondCounter;
    std::function<void (int)> sleepMs;

    /** Longest output line handed on: a tool that never ends a line cannot grow the buffer. */
    static constexpr size_t maxLineBytes = 64 * 1024;

protected:
    FirmwareUpdaterUtility (juce::String utilityName, juce::String relativeExecutable);

    void log (const juce::String& text) const       { if (onLog) onLog (text); }
    void error (const juce::String& text) const     { if (onError) onError (text); }

    /** True, with one log line, when the file is a placeholder image. */
    bool refusePlaceholder (const juce::String& filePath) const;

    void pause (int ms) const;
    juce::uint32 now() const;
};
