// The settings file as the program reads it at start: any bytes in app.properties, read by
// ValueTreeFile into the root tree. What must hold: no crash or hang, and either the tree took the
// file's content (its type unchanged) or the file was moved aside whole, byte for byte.

#include "shell/ValueTreeFile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }

    juce::File folder()
    {
        static const juce::File f = []
        {
            auto d = juce::File ("/dev/shm").isDirectory() ? juce::File ("/dev/shm") : juce::File::getSpecialLocation (juce::File::tempDirectory);
            d = d.getChildFile ("settings-fuzz-" + juce::String (juce::Time::currentTimeMillis()));
            d.createDirectory();
            return d;
        }();
        return f;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MessageManager::getInstance();
    folder().deleteRecursively();
    folder().createDirectory();
    const auto file = folder().getChildFile ("app.properties");

    if (size > 0)
        check (file.replaceWithData (data, size));
    else
        check (file.create().wasOk());

    juce::ValueTree tree ("PersistentRoot");
    {
        ValueTreeFile settings;
        settings.useManualTicks();
        settings.bind (tree, file);
        check (tree.hasType ("PersistentRoot"));

        if (const auto& aside = settings.getMovedAsideFile(); aside != juce::File())
        {
            juce::MemoryBlock kept;
            check (aside.loadFileAsData (kept));
            check (kept.getSize() == size && (size == 0 || std::memcmp (kept.getData(), data, size) == 0));
        }
    }

    return 0;
}
