#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

/** A flashing tool for tests: a bash script that writes its arguments, one a line, to "<name>.args"
    beside itself, then runs `body`. */
inline juce::File makeFakeTool (const juce::File& folder, const juce::String& name, const juce::String& body, int mode = 0700)
{
    const auto tool = folder.getChildFile (name);
    tool.getParentDirectory().createDirectory();
    tool.replaceWithText ("#!/bin/bash\n"
                          "printf '%s\\n' \"$@\" > \"$0.args\"\n"
                          + body + "\n", false, false, "\n");
    ::chmod (tool.getFullPathName().toRawUTF8(), (mode_t) mode);
    return tool;
}

inline juce::StringArray fakeToolArguments (const juce::File& tool)
{
    // One argument a line, empty ones included.
    auto text = tool.getSiblingFile (tool.getFileName() + ".args").loadFileAsString();
    juce::StringArray arguments;

    while (text.containsChar ('\n'))
    {
        arguments.add (text.upToFirstOccurrenceOf ("\n", false, false));
        text = text.fromFirstOccurrenceOf ("\n", false, false);
    }

    return arguments;
}
