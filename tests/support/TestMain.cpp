#include "support/TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
    /** Gives this test process a folder of its own and points every base folder of the program,
        and HOME, into it, so that no test touches a real home folder. A death test's child process
        inherits its parent's folder. */
    juce::File isolateFolders (bool& ownsFolder)
    {
        if (const juce::File inherited (juce::SystemStats::getEnvironmentVariable ("SOLVANE_TEST_ROOT", "/nonexistent"));
            inherited.isDirectory())
        {
            ownsFolder = false;
            return inherited;
        }

        ownsFolder = true;
        auto root = juce::File ("/tmp").getNonexistentChildFile ("solvane-test-" + juce::String (::getpid()) + "-", {}, false);
        root.createDirectory();

        const auto set = [&root] (const char* name, const char* relative)
        {
            auto folder = root.getChildFile (relative);
            folder.createDirectory();
            ::setenv (name, folder.getFullPathName().toRawUTF8(), 1);
        };

        ::setenv ("SOLVANE_TEST_ROOT", root.getFullPathName().toRawUTF8(), 1);
        set ("SOLVANE_DOCUMENTS_DIR", "Documents");
        set ("SOLVANE_PUBLIC_DOCUMENTS_DIR", "Public");
        set ("SOLVANE_TEMP_DIR", "Temp");
        set ("HOME", "home");
        set ("XDG_CONFIG_HOME", "home/.config");
        set ("XDG_DATA_HOME", "home/.local/share");
        return root;
    }
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    bool ownsFolder = false;
    const auto root = isolateFolders (ownsFolder);
    int result = 0;

    {
        // The message manager lives on this thread, so tests can pump its loop.
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    if (ownsFolder && juce::SystemStats::getEnvironmentVariable ("SOLVANE_KEEP_TEST_FILES", {}).isEmpty())
        root.deleteRecursively();

    return result;
}
