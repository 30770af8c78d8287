// Arbitrary bytes as a package of the program's tools, unpacked into a scratch folder. What must
// hold: no crash, and nothing is written outside the folder, whatever names the entries carry.

#include "firmware/EmbeddedTools.h"

#include <cstdint>
#include <cstdlib>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }

    juce::File scratch()
    {
        static const juce::File f = []
        {
            auto d = juce::File ("/dev/shm").isDirectory() ? juce::File ("/dev/shm") : juce::File::getSpecialLocation (juce::File::tempDirectory);
            d = d.getChildFile ("zip-fuzz-" + juce::String (juce::Time::currentTimeMillis()));
            d.createDirectory();
            return d;
        }();
        return f;
    }
}

// The unpacker compares folders with the build time the program carries.
extern const long long solvaneBuildTimeSeconds = 1700000000LL;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto root = scratch();
    const auto target = root.getChildFile ("package");
    root.deleteRecursively();
    root.createDirectory();

    EmbeddedTools::unzipEmbeddedArchive (data, size, target, true, juce::Time (1700000000000LL));

    // Only the target folder may have appeared.
    for (const auto& entry : juce::RangedDirectoryIterator (root, false, "*", juce::File::findFilesAndDirectories))
        check (entry.getFile() == target);

    return 0;
}
