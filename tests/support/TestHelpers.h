#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace test
{
    /** Runs the message loop until `condition` holds or `timeoutMs` passed; true when it held. */
    bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs);

    /** Runs the message loop for about `ms` milliseconds. */
    void pumpMessages (int ms);

    /** A fresh, empty folder for one test, deleted with the object. */
    class ScopedTestFolder
    {
    public:
        ScopedTestFolder();
        ~ScopedTestFolder();

        const juce::File& get() const noexcept  { return folder; }
        juce::File operator/ (const juce::String& relative) const  { return folder.getChildFile (relative); }

    private:
        juce::File folder;
    };

    /** Points the program's three base folders at subfolders of `root` for one scope. */
    class ScopedFolderOverrides
    {
    public:
        explicit ScopedFolderOverrides (const juce::File& root);
        ~ScopedFolderOverrides();

        juce::File documents, publicDocuments, temporary;

    private:
        juce::StringPairArray saved;
    };

    struct ProcessResult
    {
        int exitCode = -1;
        juce::String output;   // standard output and error together
    };

    /** Runs a program to completion (killed after `timeoutMs`). */
    ProcessResult runProcess (const juce::StringArray& arguments, int timeoutMs = 60000);

    /** Runs a Python snippet or script with Debian's interpreter. */
    ProcessResult runPython (const juce::StringArray& arguments, int timeoutMs = 60000);

    /** The folder the process's tests keep their files in (the base folders point below it). */
    juce::File processRootFolder();
}
