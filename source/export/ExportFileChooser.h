#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    The save dialog of a song export, as the export sees it: asked once with a title, the proposed
    file and a wildcard pattern, it answers later, on the message thread, with the chosen file or
    an empty File when the user dismissed it. The share dialog gives JUCE's own dialog; tests and
    the command-line tool answer by themselves.
*/
class ExportFileChooser
{
public:
    using Answer = std::function<void (const juce::File&)>;

    virtual ~ExportFileChooser() = default;

    virtual void chooseSaveFile (const juce::String& title, const juce::File& proposedFile,
                                 const juce::String& pattern, Answer answer) = 0;
};
