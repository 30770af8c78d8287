// The settings file as the program reads it at start: any bytes in app.properties, read by
// ValueTreeFile into the root tree. What must hold: no crash or hang, and either the tree took the
// file's content (its type unchanged) or the file was moved aside whole, byte for byte.
//
// Each input leaves nothing behind, so that libFuzzer keeps looking for leaks after every one: the
// lines it logged are written out (to a logger that drops them) before it returns, where the
// logger's thread freed them during a later input.

#include "shell/ValueTreeFile.h"
#include "shell/VeltLogger.h"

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

    struct DroppingLogger : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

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
    // Never deleted: the logger's own thread may write to it until the process ends.
    static auto* const logger = [] { auto* made = new DroppingLogger(); VeltLogger::setCurrentLogger (made); return made; }();
    juce::ignoreUnused (logger);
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

    VeltLogger::flushNow();
    return 0;
}
