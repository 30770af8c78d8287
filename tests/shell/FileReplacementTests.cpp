/*
 * Checks that replacing a file either puts the whole new content in place or leaves the earlier
 * file as it was. The table-driven test goes through the three ways in, a block of data, a stream
 * with commit() and a file copy, with and without a shortage of room. The plain tests cover
 * refused targets, streams dropped or abandoned, seeking back, permissions and a missing source.
 * Several tests list the folder's names as well as reading the target, because a leftover
 * temporary file would not show in the target's bytes.
 */
#include "shell/FileReplacement.h"

#include "support/SmallFileSystem.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
    // A file that cannot be read gives an empty block, since the result of the load is ignored.
    // For an expected size of 0 it is therefore the check of names that proves the file is there.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // The bytes repeat after 251 positions, a length that divides neither 333 nor a power of two,
    // so a lost or shifted piece shows. The seeds 'a' and 'k' lie 10 apart, so earlier and new
    // content differ at each index: index 1 holds 'a' + 7 = 'h' in one and 'k' + 7 = 'r' in the
    // other.
    juce::MemoryBlock pattern (size_t size, char seed)
    {
        juce::MemoryBlock block (size);

        for (size_t i = 0; i < size; ++i)
            static_cast<char*> (block.getData())[i] = (char) (seed + (char) (i * 7 % 251));

        return block;
    }

    /** Everything in the folder but the fixture's own filler. */
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        // Hidden entries are left out here and taken by the second pass, so a temporary file with
        // a leading dot is listed too, and no name is counted twice.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
            names.add (entry.getFile().getFileName());

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFilesAndDirectories))
            if (entry.getFile().getFileName() != ".filler")
                names.add (entry.getFile().getFileName());

        names.sort (false);
        return names;
    }

    enum class How { data, stream, copy };

    struct ReplaceCase
    {
        const char* name;
        How how;
        size_t oldSize;     // 0: no earlier file
        size_t newSize;
        size_t room;        // 0: no limit
        bool succeeds;
        const char* reason; // part of the failure text
    };

    // Each failing row asks for more than its room: 300000 bytes against 65536, or 20000 against
    // 8192.
    const ReplaceCase replaceCases[] = {
        { "new file with room",                   How::data,   0,     1000,   0,          true,  "" },
        { "replace with room",                    How::data,   5000,  70000,  0,          true,  "" },
        { "empty content",                        How::data,   300,   0,      0,          true,  "" },
        { "new file, too little room",            How::data,   0,     300000, 64 * 1024,  false, "" },
        { "replace, too little room",             How::data,   4096,  300000, 64 * 1024,  false, "" },
        { "replace, room for a part of a block",  How::data,   4096,  20000,  8 * 1024,   false, "" },
        { "stream with room",                     How::stream, 2000,  150000, 0,          true,  "" },
        { "stream, too little room",              How::stream, 2000,  300000, 64 * 1024,  false, "" },
        { "copy with room",                       How::copy,   100,   200000, 0,          true,  "" },
        { "copy, too little room",                How::copy,   100,   300000, 64 * 1024,  false, "" },
    };

    class FileReplacementRoom : public ::testing::TestWithParam<ReplaceCase> {};
}

// The set-up order matters: the earlier file and the copy's source are written before the room is
// cut, and the source lies in another folder so that it takes none of the small disk's space.
TEST_P (FileReplacementRoom, LeavesTheEarlierFileWholeOrReplacesItWhole)
{
    const auto& c = GetParam();
    test::SmallFileSystem disk;
    test::ScopedTestFolder elsewhere;
    const auto target = disk / "item.veltpreset";
    const auto earlier = pattern (c.oldSize, 'a');
    const auto content = pattern (c.newSize, 'k');

    if (c.oldSize > 0)
    {
        ASSERT_TRUE (target.replaceWithData (earlier.getData(), earlier.getSize()));
    }

    const auto source = elsewhere / "source.bin";
    ASSERT_TRUE (source.replaceWithData (content.getData(), content.getSize()));

    if (c.room > 0)
        disk.leaveRoom (c.room);

    // juce::Result has no public default constructor, so it starts as ok and each branch below
    // overwrites it.
    juce::Result result = juce::Result::ok();

    switch (c.how)
    {
        case How::data:
            result = FileReplacement::replaceWithData (target, content.getData(), content.getSize());
            break;

        case How::stream:
        {
            // Odd-sized pieces, as a writer of records gives them.
            FileReplacement stream (target);
            const auto* bytes = static_cast<const char*> (content.getData());

            // 150000 bytes make 451 writes, the last of only 150 bytes, hence the cap by what
            // remains. What write() returns is not looked at, so a shortage of room has to come
            // out of commit().
            for (size_t at = 0; at < content.getSize(); at += 333)
                stream.write (bytes + at, std::min<size_t> (333, content.getSize() - at));

            result = stream.commit();
            break;
        }

        case How::copy:
            result = FileReplacement::copyFile (source, target);
            break;
    }

    disk.makeRoom();
    EXPECT_EQ (result.wasOk(), c.succeeds) << result.getErrorMessage();

    if (c.succeeds)
    {
        EXPECT_EQ (bytesOf (target), content);
    }
    else
    {
        EXPECT_TRUE (result.getErrorMessage().startsWith ("Cannot write \"" + target.getFullPathName() + "\": "))
            << result.getErrorMessage();
        // The text for ENOSPC is expected when the fixture has a mounted disk, and the text for
        // EFBIG, the error for a file above the size limit, when it has not.
        EXPECT_TRUE (result.getErrorMessage().contains (disk.isMounted() ? "No space left on device" : "File too large"))
            << result.getErrorMessage();

        if (c.oldSize > 0)
            EXPECT_EQ (bytesOf (target), earlier);
        else
            EXPECT_FALSE (target.exists());
    }

    // No temporary file is left behind either way.
    EXPECT_EQ (namesIn (disk.get()), c.succeeds || c.oldSize > 0 ? juce::StringArray ("item.veltpreset") : juce::StringArray());
}

INSTANTIATE_TEST_SUITE_P (Cases, FileReplacementRoom, ::testing::ValuesIn (replaceCases),
                          [] (const auto& testCase)
                          {
                              // GoogleTest takes only letters, digits and underscores in these
                              // names and wants them unique. "new file, too little room" loses its
                              // comma and becomes new_file_too_little_room.
                              return juce::String (testCase.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ")
                                  .replaceCharacter (' ', '_').toStdString();
                          });

TEST (FileReplacement, RefusesAFolderOrAMissingFolderAndTouchesNothing)
{
    test::ScopedTestFolder folder;
    const auto inTheWay = folder / "item.veltpreset";
    ASSERT_TRUE (inTheWay.createDirectory().wasOk());
    ASSERT_TRUE (inTheWay.getChildFile ("inside.txt").replaceWithText ("kept"));

    struct Case { juce::File target; const char* reason; };
    const Case cases[] = {
        { inTheWay,                                 "a folder is in its place" },
        { (folder / "missing").getChildFile ("item.veltpreset"),   "its folder does not exist" },
        { juce::File(),                             "no file was named" },
    };

    for (const auto& c : cases)
    {
        const auto result = FileReplacement::replaceWithText (c.target, "content");
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().endsWith (c.reason)) << result.getErrorMessage();
    }

    EXPECT_EQ (inTheWay.getChildFile ("inside.txt").loadFileAsString(), "kept");
    EXPECT_FALSE ((folder / "missing").exists());
    EXPECT_EQ (namesIn (folder.get()), juce::StringArray ("item.veltpreset"));
}

TEST (FileReplacement, AbandonedOrUncommittedLeavesTheTargetAndNoTemporaryFile)
{
    test::ScopedTestFolder folder;
    const auto target = folder / "app.properties";
    ASSERT_TRUE (target.replaceWithText ("earlier"));

    {
        // The inner scope runs the destructor before the folder is listed below.
        FileReplacement dropped (target);
        dropped << "never committed";
    }

    FileReplacement abandoned (target);
    abandoned << "given up";
    // This object is still alive when the names are read, so its temporary file must be gone by
    // then without the help of the destructor.
    abandoned.abandon();
    EXPECT_TRUE (abandoned.commit().failed());

    EXPECT_EQ (target.loadFileAsString(), "earlier");
    EXPECT_EQ (namesIn (folder.get()), juce::StringArray ("app.properties"));
}

TEST (FileReplacement, AStreamMayGoBackToItsHeader)
{
    test::ScopedTestFolder folder;
    const auto target = folder / "take.wav";
    FileReplacement stream (target);

    stream.writeInt (0);
    const juce::MemoryBlock body = pattern (100000, 'b');
    stream.write (body.getData(), body.getSize());
    EXPECT_EQ (stream.getPosition(), 100004);
    EXPECT_TRUE (stream.setPosition (0));
    stream.writeInt (0x01020304);
    // Back to the end, 4 + 100000, or the last byte would land at position 4 and overwrite the
    // start of the body.
    EXPECT_TRUE (stream.setPosition (100004));
    stream.writeByte ('z');
    ASSERT_TRUE (stream.commit().wasOk());

    juce::MemoryOutputStream expected;
    expected.writeInt (0x01020304);
    expected.write (body.getData(), body.getSize());
    expected.writeByte ('z');
    EXPECT_EQ (bytesOf (target), expected.getMemoryBlock());
}

TEST (FileReplacement, KeepsThePermissionsOfTheFileItReplaces)
{
    test::ScopedTestFolder folder;
    const auto target = folder / "audio.properties";
    ASSERT_TRUE (target.replaceWithText ("earlier"));
    // Under the common umask of 022 a new file would get 0644, so 0600 can be told apart from a
    // default.
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);

    ASSERT_TRUE (FileReplacement::replaceWithText (target, "later").wasOk());

    struct stat info {};
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits but keeps setuid, setgid and sticky beside the
    // permissions.
    EXPECT_EQ (info.st_mode & 07777, 0600u);
    EXPECT_EQ (target.loadFileAsString(), "later");
}

TEST (FileReplacement, CopyOfAMissingSourceFailsAndKeepsTheTarget)
{
    test::ScopedTestFolder folder;
    const auto target = folder / "item.veltpreset";
    ASSERT_TRUE (target.replaceWithText ("earlier"));

    const auto result = FileReplacement::copyFile (folder / "gone.veltpreset", target);
    EXPECT_TRUE (result.failed());
    // The message has to name the source, since the target's own file name would not satisfy this
    // check.
    EXPECT_TRUE (result.getErrorMessage().contains ("gone.veltpreset")) << result.getErrorMessage();
    EXPECT_EQ (target.loadFileAsString(), "earlier");
}
