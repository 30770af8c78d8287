#pragma once

#include <juce_core/juce_core.h>

/** The embedded factory bundle as the tests read it: written to a file and unpacked by unzip
    (not by the program's own reader), once per test run. */
namespace factorytest
{
    /** The archive as a file. */
    const juce::File& bundleFile();

    /** The folder unzip unpacked it into. */
    const juce::File& content();

    /** The files below a folder of the content, sorted by path. */
    juce::Array<juce::File> filesBelow (const juce::String& relative, const juce::String& pattern);

    /** A file's path relative to the content folder. */
    juce::String relativePath (const juce::File& file);
}
