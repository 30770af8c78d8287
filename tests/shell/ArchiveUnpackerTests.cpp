/*
 * Builds zip archives in memory, unpacks them into fresh test folders and checks what is on the
 * disk afterwards. The helpers make the archive and read files back as bytes or as a sorted list
 * of relative names, so a whole folder can be compared in one expectation. The tests cover a first
 * unpack, a repeat that changes nothing, the repair of altered files, a full disk, entries that
 * point outside the folder, and links or files standing where folders belong. Several tests damage
 * the folder between two unpacks of one archive, so the order of their steps matters.
 */
#include "shell/ArchiveUnpacker.h"

#include "support/SmallFileSystem.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace archive_unpacker_test
{
    // Months count from zero here, so this is 9 March 2024, 10:30 local time. Zip entries keep
    // times in steps of two seconds; the zero seconds let the time come back exactly, as the first
    // test expects.
    const juce::Time entryTime (2024, 2, 9, 10, 30, 0, 0, true);

    juce::MemoryBlock archiveOf (const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
    {
        juce::ZipFile::Builder builder;

        // The builder takes ownership of each stream, and the stream keeps its own copy of the
        // bytes. Entries go in by list order, which decides which failure is reported as "the
        // first". A name ending in "/" stands for a folder.
        for (const auto& [name, bytes] : entries)
            builder.addEntry (new juce::MemoryInputStream (bytes, true), 9, name, entryTime);

        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock textBytes (const juce::String& text)
    {
        // The byte count leaves out the terminating zero, so the block equals what a file with
        // this text holds.
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    // Bytes that deflate poorly, so that a file of them needs its whole size on the disk.
    juce::MemoryBlock noise (size_t size)
    {
        juce::MemoryBlock block (size);
        // The size is also the seed: the same size gives the same bytes in each run, and two
        // blocks in one test differ because their sizes do.
        juce::Random random (size);
        random.fillBitsRandomly (block.getData(), block.getSize());
        return block;
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        // A file that is missing leaves the block empty, so a comparison with non-empty content
        // fails rather than stops the test.
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    juce::Result unpack (const juce::MemoryBlock& archive, const juce::File& folder)
    {
        return ArchiveUnpacker::unpack (archive.getData(), archive.getSize(), folder);
    }

    juce::StringArray namesBelow (const juce::File& folder)
    {
        juce::StringArray names;

        // The search is recursive and lists folders too, so a stray empty folder shows up in a
        // comparison. Entries called ".filler" are left out.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            if (entry.getFile().getFileName() != ".filler")
                names.add (entry.getFile().getRelativePathFrom (folder));

        // Directory order is not defined by the file system; the case-sensitive sort makes the
        // list comparable with a literal one.
        names.sort (false);
        return names;
    }

// The tests are in the namespace too: the suite is built as one unit with the others.

TEST (ArchiveUnpacker, PutsBackWhatDiffersFromItsEntryAndAtASecondRunWritesNothing)
{
    test::ScopedTestFolder folder;
    test::ScopedTestFolder elsewhere;
    const auto target = folder / "Content";
    const auto song = textBytes ("<SongEntry name=\"Song\"/>"), preset = textBytes ("<PresetEntry name=\"Lead\"/>");
    const auto wave = noise (20000);
    // "Songs/" and the empty "Presets/Bass/" have entries of their own, while "Presets/Lead",
    // "SamplePools/Pool" and "Images" are only implied by the files in them. The expected list
    // holds both kinds.
    const auto archive = archiveOf ({ { "Songs/", {} }, { "Songs/a.veltsong", song }, { "Presets/Lead/b.veltpreset", preset },
                                      { "SamplePools/Pool/c.wav", wave }, { "Presets/Bass/", {} },
                                      { "Images/d.png", textBytes ("d") } });

    ASSERT_TRUE (unpack (archive, target).wasOk());
    const juce::StringArray all { "Images", "Images/d.png", "Presets", "Presets/Bass", "Presets/Lead", "Presets/Lead/b.veltpreset",
                                  "SamplePools", "SamplePools/Pool", "SamplePools/Pool/c.wav", "Songs", "Songs/a.veltsong" };
    EXPECT_EQ (namesBelow (target), all);
    EXPECT_EQ (bytesOf (target.getChildFile ("SamplePools/Pool/c.wav")), wave);
    EXPECT_EQ ((target.getChildFile ("Songs/a.veltsong")).getLastModificationTime(), entryTime);

    // The snapshot is taken after the first run, so a difference after the second can only come
    // from that run.
    const auto before = test::folderSnapshot (target);
    ASSERT_TRUE (unpack (archive, target).wasOk());
    EXPECT_EQ (test::folderSnapshot (target), before) << "the second run wrote";

    // Cut, edited to the same length, removed, and a link in a file's place: each put back, the
    // link replaced and not written through; the file left alone is not written.
    auto cut = wave;
    // Half of the 20000 bytes stay, so this file is a correct beginning with the wrong length.
    cut.setSize (wave.getSize() / 2);
    ASSERT_TRUE ((target.getChildFile ("SamplePools/Pool/c.wav")).replaceWithData (cut.getData(), cut.getSize()));
    // "Sonn" is as long as "Song", so the file size alone does not show this edit.
    ASSERT_TRUE ((target.getChildFile ("Songs/a.veltsong")).replaceWithText ("<SongEntry name=\"Sonn\"/>"));
    ASSERT_TRUE ((target.getChildFile ("Presets/Lead/b.veltpreset")).deleteFile());
    const auto linked = elsewhere / "linked.txt";
    ASSERT_TRUE (linked.replaceWithText ("the user's"));
    // The file had to be deleted first, since symlink fails on a path that exists. The link leads
    // to a file outside the target, whose text shows below whether the unpack followed it.
    ASSERT_EQ (::symlink (linked.getFullPathName().toRawUTF8(), (target.getChildFile ("Presets/Lead/b.veltpreset")).getFullPathName().toRawUTF8()), 0);
    // Taken after the damage and just before the repair, for the one file that nothing has
    // touched.
    const auto untouched = test::folderSnapshot (target)["Images/d.png"];

    ASSERT_TRUE (unpack (archive, target).wasOk());
    EXPECT_EQ (bytesOf (target.getChildFile ("SamplePools/Pool/c.wav")), wave);
    EXPECT_EQ (bytesOf (target.getChildFile ("Songs/a.veltsong")), song);
    EXPECT_FALSE ((target.getChildFile ("Presets/Lead/b.veltpreset")).isSymbolicLink());
    EXPECT_EQ (bytesOf (target.getChildFile ("Presets/Lead/b.veltpreset")), preset);
    EXPECT_EQ (linked.loadFileAsString(), "the user's");
    EXPECT_EQ (test::folderSnapshot (target)["Images/d.png"], untouched);
    EXPECT_EQ (namesBelow (target), all);
}

TEST (ArchiveUnpacker, WhereAFileCannotBeWrittenItIsAbsentNeverCutAndTheOthersAreWritten)
{
    test::SmallFileSystem disk;
    const auto target = disk / "Content";
    const auto small = textBytes ("<PresetEntry name=\"Lead\"/>"), large = noise (64 * 1024), other = noise (48 * 1024);
    const auto archive = archiveOf ({ { "Presets/Lead/b.veltpreset", small }, { "SamplePools/large.wav", large },
                                      { "SamplePools/other.wav", other } });

    // A copy of the large file cut by an earlier unpack, and one of the other that is already whole.
    ASSERT_TRUE ((target.getChildFile ("SamplePools")).createDirectory().wasOk());
    // Only the first 3000 of 65536 bytes, so the entry differs from its file and has to be written
    // again.
    ASSERT_TRUE ((target.getChildFile ("SamplePools/large.wav")).replaceWithData (large.getData(), 3000));
    ASSERT_TRUE ((target.getChildFile ("SamplePools/other.wav")).replaceWithData (other.getData(), other.getSize()));
    // With 16 KB left, the short preset fits but the 64 KB file does not. The 48 KB file would not
    // fit a second time either, so it must be recognised as already whole.
    disk.leaveRoom (16 * 1024);

    const auto result = unpack (archive, target);

    // Only the start of the message is compared, because the reason after the colon comes from the
    // system.
    EXPECT_TRUE (result.getErrorMessage().startsWith ("1 of 3 entries were not unpacked; the first: Cannot write \""
                                                      + (target.getChildFile ("SamplePools/large.wav")).getFullPathName() + "\": "))
        << result.getErrorMessage();
    EXPECT_EQ (bytesOf (target.getChildFile ("Presets/Lead/b.veltpreset")), small);
    EXPECT_EQ (bytesOf (target.getChildFile ("SamplePools/other.wav")), other);
    // The cut copy that was there before must be gone too: a missing file is accepted here, a
    // partial one is not.
    EXPECT_FALSE ((target.getChildFile ("SamplePools/large.wav")).exists());
    EXPECT_EQ (namesBelow (target), juce::StringArray ({ "Presets", "Presets/Lead", "Presets/Lead/b.veltpreset",
                                                         "SamplePools", "SamplePools/other.wav" }));

    // The same call with room on the disk completes the folder, so a failed unpack can simply be
    // repeated.
    disk.makeRoom();
    ASSERT_TRUE (unpack (archive, target).wasOk());
    EXPECT_EQ (bytesOf (target.getChildFile ("SamplePools/large.wav")), large);
}

TEST (ArchiveUnpacker, AnEntryOutsideTheFolderRefusesTheArchiveBeforeAnythingIsWritten)
{
    struct Case { const char* name; const char* badEntry; const char* reason; };
    const Case cases[] = {
        { "parent",           "../escaped.txt",           "entry ../escaped.txt is outside the folder" },
        { "through a folder", "Songs/../../escaped.txt",  "entry Songs/../../escaped.txt is outside the folder" },
        { "backslashes",      "Songs\\..\\..\\escaped.txt", "entry Songs\\..\\..\\escaped.txt is outside the folder" },
        { "absolute",         "/tmp/escaped.txt",         "entry /tmp/escaped.txt is outside the folder" },
        { "drive",            "C:/escaped.txt",           "entry C:/escaped.txt is outside the folder" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::ScopedTestFolder folder;
        // Neither "outer" nor "Content" exists yet. An entry that climbs one level would land in
        // "outer", so its absence afterwards shows both that nothing escaped there and that the
        // target was not even created.
        const auto target = folder / "outer/Content";
        // The good entry comes first, so an unpacker that checked names only while writing would
        // already have left "Songs/a.veltsong" behind.
        const auto archive = archiveOf ({ { "Songs/a.veltsong", textBytes ("a") }, { c.badEntry, textBytes ("x") } });

        EXPECT_EQ (unpack (archive, target).getErrorMessage(), c.reason);
        EXPECT_FALSE ((folder / "outer").exists());
    }

    test::ScopedTestFolder folder;
    EXPECT_EQ (unpack ({}, folder / "Content").getErrorMessage(), "the archive holds no bytes");
    // An archive without entries still has bytes, its end record, and so gets a different message
    // from the empty block above.
    EXPECT_EQ (unpack (archiveOf ({}), folder / "Content").getErrorMessage(), "the archive holds no entries");
    EXPECT_FALSE ((folder / "Content").exists());
}

TEST (ArchiveUnpacker, NeverWritesThroughALinkedFolderOrOverAFile)
{
    test::ScopedTestFolder folder;
    test::ScopedTestFolder elsewhere;
    const auto target = folder / "Content";
    ASSERT_TRUE (target.createDirectory().wasOk());
    ASSERT_EQ (::symlink (elsewhere.get().getFullPathName().toRawUTF8(), (target.getChildFile ("Songs")).getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE ((target.getChildFile ("Presets")).replaceWithText ("a file where a folder goes"));
    const auto archive = archiveOf ({ { "Songs/a.veltsong", textBytes ("a") }, { "Presets/Lead/b.veltpreset", textBytes ("b") },
                                      { "Images/c.png", textBytes ("c") } });

    const auto result = unpack (archive, target);

    // Entries below "Songs" and "Presets" fail, two of three. The message names the link because
    // its entry comes first in the archive, and "Images/c.png" is still written.
    EXPECT_EQ (result.getErrorMessage(), "2 of 3 entries were not unpacked; the first: \"" + (target.getChildFile ("Songs")).getFullPathName()
                                             + "\" is a symbolic link, not a folder");
    EXPECT_EQ (elsewhere.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ ((target.getChildFile ("Presets")).loadFileAsString(), "a file where a folder goes");
    EXPECT_EQ ((target.getChildFile ("Images/c.png")).loadFileAsString(), "c");

    // The folder itself may be a link: the user's content on another disk.
    const auto linkedTarget = folder / "Linked";
    // This link leads to the same folder, shown to be empty above, so the files found there next
    // come from this unpack.
    ASSERT_EQ (::symlink (elsewhere.get().getFullPathName().toRawUTF8(), linkedTarget.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (unpack (archive, linkedTarget).wasOk());
    EXPECT_EQ ((elsewhere / "Songs/a.veltsong").loadFileAsString(), "a");
}
}
