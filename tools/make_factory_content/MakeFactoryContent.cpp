// make_factory_content: writes the program's factory content and packs it into the bundle that the
// program embeds.
//   make_factory_content <bundle .zip> <entry list>
// The files are written into a folder beside the bundle (the bundle's name without its extension,
// then "_files"), which is emptied first. The entry list names every entry with its size, one
// line each: the size in bytes, one space, the path inside the bundle.

#include "FactoryContentBuilder.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
    int run (const juce::File& bundle, const juce::File& entryList)
    {
        FactoryContentBuilder builder (bundle.getSiblingFile (bundle.getFileNameWithoutExtension() + "_files"));

        auto result = builder.writeContent();
        if (result.wasOk())
            result = builder.writeBundle (bundle);
        if (result.wasOk() && ! entryList.replaceWithText (builder.describeEntries(), false, false, "\n"))
            result = juce::Result::fail ("cannot write " + entryList.getFullPathName());

        if (result.failed())
        {
            std::fprintf (stderr, "make_factory_content: %s\n", result.getErrorMessage().toRawUTF8());
            return 1;
        }
        return 0;
    }
}

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: make_factory_content <bundle .zip> <entry list>\n");
        return 2;
    }

    // No message manager: the engine's sample-set managers hand their sets over at once, and the
    // updates they would post are dropped unseen.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const int exitCode = run (cwd.getChildFile (argv[1]), cwd.getChildFile (argv[2]));
    juce::DeletedAtShutdown::deleteAll();
    return exitCode;
}
