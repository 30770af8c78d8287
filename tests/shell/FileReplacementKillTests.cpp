// A process that saves without pause is killed (SIGKILL) at random moments, a hundred times: each
// time the files it saves are well-formed (xmllint) and hold the last version or a later one; the
// hidden temporaries the kills leave are the ones a later start removes.
#include "shell/FileReplacement.h"
#include "shell/StaleTemporaries.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
    constexpr const char* saverFolderVariable = "SOLVANE_KILL_TEST_FOLDER";
    const char* const savedNames[] = { "app.properties", "Item_0123456789abcdef0123456789abcdef.veltpreset" };

    int versionIn (const juce::File& file)
    {
        if (auto xml = juce::parseXML (file.loadFileAsString()))
            return xml->getIntAttribute ("version", -1);

        return -1;
    }
}

// The saver: run only as the child of the test below, which names its folder.
TEST (FileReplacementSaver, SavesUntilKilled)
{
    const auto* folderPath = std::getenv (saverFolderVariable);

    if (folderPath == nullptr)
        GTEST_SKIP() << "run by KillDuringSaves only";

    const juce::File folder (folderPath);
    int version = versionIn (folder.getChildFile (savedNames[0]));

    for (;;)
    {
        ++version;

        for (const auto* name : savedNames)
        {
            // Sizes vary, so a kill lands in every part of a write.
            juce::XmlElement xml ("Saved");
            xml.setAttribute ("version", version);
            xml.setAttribute ("padding", juce::String (std::string ((size_t) ((version * 7919) % 200000), 'x')));
            ASSERT_TRUE (FileReplacement::replaceWithXml (folder.getChildFile (name), xml).wasOk());
        }

        folder.getChildFile ("saving").create();
    }
}

TEST (FileReplacement, AHundredKillsDuringSavesLeaveEveryFileWholeAndNothingOlder)
{
    test::ScopedTestFolder folder;
    ::setenv (saverFolderVariable, folder.get().getFullPathName().toRawUTF8(), 1);
    // The saver runs its one case whichever shard of the suite this process runs.
    ::unsetenv ("GTEST_TOTAL_SHARDS");
    ::unsetenv ("GTEST_SHARD_INDEX");
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    juce::Random random (20261217);
    int lastVersion = -1;

    for (int kill = 0; kill < 100; ++kill)
    {
        // The kill comes once the saver has saved a round, at a random moment after it.
        (folder / "saving").deleteFile();
        juce::ChildProcess saver;
        ASSERT_TRUE (saver.start (juce::StringArray { self, "--gtest_filter=FileReplacementSaver.SavesUntilKilled" }, 0));
        ASSERT_TRUE (test::pumpMessagesUntil ("the saving child's first write", [&] { return (folder / "saving").exists(); }));

        juce::Thread::sleep (random.nextInt (40));
        ASSERT_TRUE (saver.kill());
        saver.waitForProcessToFinish (10000);

        for (const auto* name : savedNames)
        {
            const auto file = folder / name;
            const auto lint = test::runProcess ({ SOLVANE_XMLLINT, "--noout", file.getFullPathName() });
            ASSERT_EQ (lint.exitCode, 0) << "kill " << kill << ": " << name << " " << lint.output;

            const auto version = versionIn (file);
            EXPECT_GE (version, lastVersion) << "kill " << kill << ": " << name;
        }

        lastVersion = versionIn (folder / savedNames[1]);
    }

    ::unsetenv (saverFolderVariable);

    // Killed writers leave their hidden temporary files; nothing else.
    for (const auto& entry : juce::RangedDirectoryIterator (folder.get(), false, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles))
    {
        const auto name = entry.getFile().getFileName();
        EXPECT_TRUE (name == savedNames[0] || name == savedNames[1] || name == "saving") << name;
    }

    // Each is of the program's own naming, and a start after the kills removes every one.
    auto left = folder.get().findChildFiles (juce::File::findFiles, false, ".*");
    for (const auto& file : left)
        EXPECT_TRUE (StaleTemporaries::isTemporaryName (file.getFileName(), false)) << file.getFileName();

    auto removed = StaleTemporaries::removeFrom (folder.get(), false, juce::Time::getCurrentTime() + juce::RelativeTime::seconds (1));
    left.sort();
    removed.sort();
    EXPECT_EQ (removed, left);
    EXPECT_TRUE (folder.get().findChildFiles (juce::File::findFiles, false, ".*").isEmpty());
}
