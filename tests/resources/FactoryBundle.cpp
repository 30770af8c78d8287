/*
 * Writes the embedded archive to a test folder, unpacks it with the unzip command and hands out
 * the resulting paths. The work happens on the first call of any accessor that needs it; later
 * calls share the same folder.
 */
#include "FactoryBundle.h"

#include "support/TestHelpers.h"

#include "FactoryContent.h"

#include <gtest/gtest.h>

#include <memory>

namespace factorytest
{
    namespace
    {
        struct Unpacked
        {
            // Must stay the first member, since the two paths below are initialised from it.
            test::ScopedTestFolder folder;
            juce::File bundle = folder / "ContentBundle.zip";
            juce::File content = folder / "content";

            Unpacked()
            {
                if (! bundle.replaceWithData (FactoryContent::ContentBundle_zip, (size_t) FactoryContent::ContentBundle_zipSize))
                    ADD_FAILURE() << "cannot write " << bundle.getFullPathName();
                const auto unpacked = test::runProcess ({ "unzip", "-q", bundle.getFullPathName(), "-d", content.getFullPathName() });
                if (unpacked.exitCode != 0)
                    ADD_FAILURE() << "unzip: " << unpacked.output;
            }
        };

        const Unpacked& unpacked()
        {
            // A static local is built only once, so the references handed out stay valid between
            // tests.
            static const auto once = std::make_unique<Unpacked>();
            return *once;
        }
    }

    const juce::File& bundleFile()  { return unpacked().bundle; }
    const juce::File& content()     { return unpacked().content; }

    juce::Array<juce::File> filesBelow (const juce::String& relative, const juce::String& pattern)
    {
        auto files = content().getChildFile (relative).findChildFiles (juce::File::findFiles, true, pattern);
        // Sorted because the order of a directory search depends on the file system.
        files.sort();
        return files;
    }

    juce::String relativePath (const juce::File& file)
    {
        return file.getRelativePathFrom (content());
    }
}
