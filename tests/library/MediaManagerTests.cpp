/*
 * Runs the preset, song and sample managers against real files in a temporary folder and checks
 * that library and location register come to agree with the disk. A watched folder is scanned by
 * jobs on a thread pool, whose finds reach the manager in batches; the manager then files them bit
 * by bit while messages are pumped. Tests therefore change files and pump messages until a
 * condition holds, often including that no files are pending. Device copies take a shorter way,
 * straight into the manager through fileFound. The trees belong to the fixture, so what one
 * manager recorded is there for the next.
 */
#include "library/PresetEntry.h"
#include "library/PresetList.h"
#include "library/PresetManager.h"
#include "library/SampleManager.h"
#include "library/SongEntry.h"
#include "library/SongManager.h"
#include "shell/Pathfinder.h"
#include "shell/PersistentRootProperties.h"
#include "shell/ValueTreeFile.h"

#include "LibraryOracle.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <map>

namespace
{
    // Thirty-two lower-case hex digits without dashes are the form juce::Uuid::toString returns.
    // The same text can therefore stand in file names, be compared with stored uuid properties and
    // serve as a map key.
    constexpr const char* uuidA = "00112233445566778899aabbccddeeff";
    constexpr const char* uuidB = "0123456789abcdef0123456789abcdef";

    juce::Uuid uuidOf (const char* digits)   { return juce::Uuid (juce::String (digits)); }

    /** The device type's two trees, as the device instance makes them: the location trees exist
        in the persistent one before any manager binds to them. */
    struct DeviceTypeTrees
    {
        // The two trees are declared further down but have initialisers, so they are valid by the
        // time this body runs.
        DeviceTypeTrees()
        {
            for (const auto* type : { "PresetLocations", "SongLocations", "SampleLocations" })
                persistent.appendChild (juce::ValueTree (type), nullptr);
        }

        juce::ValueTree persistent { "PelundType" };
        juce::ValueTree runtime { "PelundType" };
    };

    // An empty result means that the copy is not recorded, which is different from a recorded
    // checksum of 0, the value that ".wav" samples get. The URL is compared as well as the uuid
    // because one item can have several copies.
    std::optional<int> crcOfCopy (MediaLocations& locations, const juce::Uuid& uuid, const juce::URL& url)
    {
        std::optional<int> found;
        locations.forEachLocation ([&] (const juce::Uuid& u, const juce::URL& copy, std::uint16_t crc)
        {
            if (u == uuid && copy.toString (false) == url.toString (false))
                found = crc;
        });
        return found;
    }

    // The uuid is written into the entry; putting it into the file name too is up to the caller.
    // The file is returned so that a test can save and keep the path in one expression. Saving to
    // an existing path rewrites that file.
    juce::File savedPreset (KiruMode::ModeId mode, const juce::String& name, const char* uuid, const juce::File& file)
    {
        PresetEntry preset (mode);
        preset.setName (name);
        preset.setUuid (uuidOf (uuid));
        EXPECT_TRUE (preset.save (file).wasOk()) << file.getFullPathName();
        return file;
    }

    class MediaManagerTest : public ::testing::Test
    {
    protected:
        // The folders are asked for in the body and not in initialisers because the overrides have
        // to be in place first: they direct Pathfinder into the temporary folder.
        MediaManagerTest()
        {
            documentsCommon = Pathfinder::getMakerFolder (Pathfinder::documents, "Common");
            publicCommon = Pathfinder::getMakerFolder (Pathfinder::publicDocuments, "Common");
        }

        juce::File presetsFolder (const juce::File& common) const   { return Pathfinder::getPresetsFolder (common, true); }
        juce::File songsFolder (const juce::File& common) const     { return Pathfinder::getSongsFolder (common, true); }

        // The order of these members matters. They are destroyed in reverse, so the trees and the
        // pool go before the overrides and the folder. The managers are locals of the tests and
        // are gone before any of this, which lets their jobs finish with pool and trees still
        // alive.
        test::ScopedTestFolder root;
        test::ScopedFolderOverrides overrides { root.get() };
        juce::File documentsCommon, publicCommon;
        juce::ThreadPool pool { 2 };
        DeviceTypeTrees trees;
    };
}

TEST_F (MediaManagerTest, APresetDroppedThreeFoldersDeepIsRecordedWithItsChecksum)
{
    // The folder is already being watched when the file is written, so the file may turn up in the
    // first walk or in a later one. The wait below covers both.
    PresetManager manager (trees.persistent, trees.runtime, pool);
    manager.addWatchedFolder (presetsFolder (publicCommon));
    manager.addWatchedFolder (presetsFolder (documentsCommon));

    const auto file = savedPreset (KiruMode::Bass, "Deep Bass", uuidA,
                                   presetsFolder (documentsCommon).getChildFile ("Mine/Older/Bass/Deep Bass_" + juce::String (uuidA) + ".veltpreset"));
    const auto expectedCrc = test::crcmodOfFile (file);
    // The checksum is a 16-bit number, so a negative value can't be one; stopping here keeps it
    // from being used as the expectation.
    ASSERT_GE (expectedCrc, 0);

    // The list is a handle to the library's own tree, so the waiting condition sees the entry
    // arrive without fetching the list again.
    const auto bassList = manager.getLibrary().getListForMode (KiruMode::Bass);
    ASSERT_TRUE (test::pumpMessagesUntil ("the manager's handing over of the file", [&] { return bassList.getNumChildren() == 1; }));

    PresetEntry listed (bassList.getChild (0));
    EXPECT_EQ (listed.getName(), "Deep Bass");
    EXPECT_EQ (listed.getFile(), file);
    EXPECT_EQ (manager.getLocations().getLocalFile (uuidOf (uuidA)), file);
    EXPECT_EQ (crcOfCopy (manager.getLocations(), uuidOf (uuidA), juce::URL (file)), expectedCrc);
}

TEST_F (MediaManagerTest, ADeletedFileLeavesLibraryAndLocations)
{
    SongManager songs (trees.persistent, trees.runtime, pool);
    songs.addWatchedFolder (songsFolder (documentsCommon));

    SongEntry song;
    song.setName ("Gone Soon");
    song.setUuid (uuidOf (uuidA));
    const auto file = songsFolder (documentsCommon).getChildFile ("Gone Soon_" + juce::String (uuidA) + ".veltsong");
    ASSERT_TRUE (song.save (file).wasOk());
    SongEntry other;
    other.setName ("Stays");
    other.setUuid (uuidOf (uuidB));
    const auto kept = songsFolder (documentsCommon).getChildFile ("Stays_" + juce::String (uuidB) + ".veltsong");
    ASSERT_TRUE (other.save (kept).wasOk());

    ASSERT_TRUE (test::pumpMessagesUntil ("the manager's first scan", [&] { return songs.getLibrary().getNumSongs() == 2; }));
    ASSERT_TRUE (songs.getLocations().hasLocalFile (uuidOf (uuidA)));

    ASSERT_TRUE (file.deleteFile());
    // Library and register are separate records of the file, so the wait asks for both to have let
    // go of it. The second song shows that the scan removed one item and not the folder's whole
    // content.
    EXPECT_TRUE (test::pumpMessagesUntil ("the manager's scan of the deletion", [&] { return ! songs.getLibrary().containsUuid (uuidOf (uuidA))
                                                                                              && ! songs.getLocations().hasLocalFile (uuidOf (uuidA)); }));
    EXPECT_TRUE (songs.getLibrary().containsUuid (uuidOf (uuidB)));
    EXPECT_EQ (songs.getLocations().getLocalFile (uuidOf (uuidB)), kept);
}

TEST_F (MediaManagerTest, SampleFilesNamedDotWavGetCrcZero)
{
    // The special case depends on the exact spelling of the extension: ".wav" is recorded with
    // checksum 0, while ".WAV" gets the checksum of its bytes. The contents are no real audio, and
    // the files are recorded all the same.
    SampleManager samples (trees.persistent, trees.runtime, pool);
    const auto pools = Pathfinder::getSamplePoolsFolder (documentsCommon);
    pools.createDirectory();
    samples.addWatchedFolder (pools);

    const auto lower = pools.getChildFile ("Set/Kick_" + juce::String (uuidA) + ".wav");
    const auto upper = pools.getChildFile ("Set/Snare_" + juce::String (uuidB) + ".WAV");
    test::writeFile (lower, "RIFF but not really");
    test::writeFile (upper, "RIFF in capitals");
    const auto upperCrc = test::crcmodOfFile (upper);
    // The upper-case file's checksum has to differ from 0, or the two cases could not be told
    // apart below.
    ASSERT_GT (upperCrc, 0);

    ASSERT_TRUE (test::pumpMessagesUntil ("the manager's first scan", [&] { return samples.getLocations().hasLocalFile (uuidOf (uuidA))
                                                                                    && samples.getLocations().hasLocalFile (uuidOf (uuidB)); }));
    EXPECT_EQ (crcOfCopy (samples.getLocations(), uuidOf (uuidA), juce::URL (lower)), 0);
    EXPECT_EQ (crcOfCopy (samples.getLocations(), uuidOf (uuidB), juce::URL (upper)), upperCrc);
}

TEST_F (MediaManagerTest, FilesThatAreNoEntriesAreLoggedAndSkipped)
{
    PresetManager presets (trees.persistent, trees.runtime, pool);
    SongManager songs (trees.persistent, trees.runtime, pool);
    presets.addWatchedFolder (presetsFolder (documentsCommon));
    songs.addWatchedFolder (songsFolder (documentsCommon));

    const auto drum = Pathfinder::getModePresetsFolder (documentsCommon, KiruMode::Drums, true);
    // The document is well-formed and carries a proper uuid; what rules it out is the document
    // type with its entity. It has to be refused for the declaration itself, without expanding the
    // entity.
    const juce::String entity = "<!DOCTYPE PresetEntry [<!ENTITY big \"bigbigbig\">]>\r\n<PresetEntry name=\"&big;\" uuid=\""
                                + juce::String (uuidB) + "\" mode=\"Drums\"/>\r\n";

    // Builds the complete expected log line, so that a file refused for some other reason does not
    // pass as the right case.
    const auto corrupted = [] (const juce::File& file, const char* library, const char* reason)
    {
        return "Attempting to add corrupted file " + file.getFullPathName() + " to the " + library + " library: " + reason;
    };
    const auto broken = drum.getChildFile ("Broken_" + juce::String (uuidA) + ".veltpreset");
    const auto withDtd = drum.getChildFile ("Doc_" + juce::String (uuidB) + ".veltpreset");
    const auto wrong = songsFolder (documentsCommon).getChildFile ("Wrong_" + juce::String (uuidA) + ".veltsong");
    const auto nameless = songsFolder (documentsCommon).getChildFile ("Nameless.veltsong");
    const auto unmarked = songsFolder (documentsCommon).getChildFile ("Unmarked_" + juce::String (uuidB) + ".veltsong");
    const auto zero = drum.getChildFile ("Zero_00000000000000000000000000000001.veltpreset");

    struct BadFile { const char* name; juce::File file; juce::String text; juce::String logged; };
    // Each row pairs a file with the message it has to cause. The two rows with empty text get
    // their bytes further down, because they can't be written as ordinary text. The last row's
    // file has a uuid neither in its name nor in its content, and its message comes from the
    // locations, not from the library.
    const BadFile cases[] = {
        { "not XML", broken, "not < xml", corrupted (broken, "preset", "it ends inside markup") },
        { "a DTD with an entity", withDtd, entity, corrupted (withDtd, "preset", "it declares a document type") },
        { "a song of another type", wrong, "<PresetEntry name=\"not a song\"/>", corrupted (wrong, "song", "its root is <PresetEntry>, not <SongEntry>") },
        { "UTF-16 without its byte-order mark", unmarked, {}, corrupted (unmarked, "song", "it is UTF-16 without a byte-order mark") },
        { "a zero byte inside", zero, {}, corrupted (zero, "preset", "it holds a zero byte") },
        { "a song without a uuid", nameless, "<SongEntry/>",
          "Attempting to add " + nameless.getFullPathName() + ", which has no UUID, to the SongEntry locations" },
    };

    // The capture starts before the first file is written. The folders are watched already, so a
    // message could otherwise be logged before anyone listens.
    test::ScopedLogCapture log;

    for (const auto& c : cases)
        test::writeFile (c.file, c.text);

    const juce::String song ("<SongEntry uuid=\"" + juce::String (uuidB) + "\"/>");
    // The text is plain ASCII, so it takes one 16-bit unit per character and length times two is
    // its size in bytes. The terminating zero is left out, and no byte-order mark is put in front.
    ASSERT_TRUE (unmarked.replaceWithData (song.toUTF16().getAddress(), (size_t) song.length() * 2));
    // The size is given because the text has a zero in it: 12 characters, the zero, then "/>", 15
    // bytes together. Measured as a C string it would end after 12.
    ASSERT_TRUE (zero.replaceWithData ("<PresetEntry\0/>", 15));

    for (const auto& c : cases)
        EXPECT_TRUE (test::pumpMessagesUntil ("the manager's first scan", [&] { return log.contains (c.logged); }))
            << c.name << ": " << c.logged << "\n" << log.lines().joinIntoString ("\n");

    EXPECT_EQ (presets.getLibrary().getListForMode (KiruMode::Drums).getNumChildren(), 0);
    EXPECT_EQ (songs.getLibrary().getNumSongs(), 0);
    // The copies stay recorded: they are files the user has, whatever is in them.
    EXPECT_TRUE (presets.getLocations().hasLocalFile (uuidOf (uuidB)));
    // This file's content is a PresetEntry without a uuid, so the uuid recorded for it can only
    // come from the file's name.
    EXPECT_TRUE (songs.getLocations().hasLocalFile (uuidOf (uuidA)));
}

TEST_F (MediaManagerTest, LibraryFilesInUtf16WithTheirByteOrderMarkAreRead)
{
    PresetManager presets (trees.persistent, trees.runtime, pool);
    SongManager songs (trees.persistent, trees.runtime, pool);
    presets.addWatchedFolder (presetsFolder (documentsCommon));
    songs.addWatchedFolder (songsFolder (documentsCommon));

    // Written as a user's editor would: the program's own text, declared and stored as UTF-16.
    const auto asUtf16 = [] (const juce::File& file, bool bigEndian)
    {
        // The declaration inside the text is changed along with the bytes; otherwise the file
        // would claim UTF-8 while being stored as UTF-16.
        const auto text = file.loadFileAsString().replace ("encoding=\"UTF-8\"", "encoding=\"UTF-16\"");
        juce::MemoryOutputStream out;
        // JUCE's writeShort puts the low byte first and writeShortBigEndian the high byte, so one
        // function serves both byte orders.
        const auto unit = [&] (juce::uint16 u) { bigEndian ? out.writeShortBigEndian ((short) u) : out.writeShort ((short) u); };
        // The byte-order mark goes through the same function as the text and so tells its order:
        // FF FE in the little-endian file, FE FF in the big-endian one.
        unit (0xfeff);
        // The loop copies 16-bit units and not characters. The drum in the preset's name lies
        // beyond the first 65536 code points and takes two units, which have to stay together and
        // in order.
        for (const auto* u = text.toUTF16().getAddress(); *u != 0; ++u)
            unit ((juce::uint16) *u);
        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    };

    // The preset is rewritten in little-endian order and the song, below, in big-endian order, so
    // the two managers cover both between them.
    const auto little = savedPreset (KiruMode::Drums, juce::CharPointer_UTF8 ("Kit \xf0\x9f\xa5\x81 Deux"), uuidA,
                                     Pathfinder::getModePresetsFolder (documentsCommon, KiruMode::Drums, true)
                                         .getChildFile ("Kit_" + juce::String (uuidA) + ".veltpreset"));
    asUtf16 (little, false);

    SongEntry song;
    song.setName ("Big End");
    song.setUuid (uuidOf (uuidB));
    const auto big = songsFolder (documentsCommon).getChildFile ("Big End_" + juce::String (uuidB) + ".veltsong");
    ASSERT_TRUE (song.save (big).wasOk());
    asUtf16 (big, true);

    test::ScopedLogCapture log;
    const auto drums = presets.getLibrary().getListForMode (KiruMode::Drums);
    ASSERT_TRUE (test::pumpMessagesUntil ("the first scans", [&] { return drums.getNumChildren() == 1 && songs.getLibrary().getNumSongs() == 1; }))
        << log.lines().joinIntoString ("\n");
    EXPECT_EQ (PresetEntry (drums.getChild (0)).getName(), juce::String (juce::CharPointer_UTF8 ("Kit \xf0\x9f\xa5\x81 Deux")));
    EXPECT_EQ (SongEntry (songs.getLibrary().getSongAt (0)).getName(), "Big End");
    EXPECT_FALSE (log.contains ("corrupted"));

    // As a single load does.
    PresetEntry loaded (KiruMode::Drums);
    // Loading one file directly has to accept UTF-16 as the scan does; this entry is separate from
    // the one in the library.
    EXPECT_TRUE (loaded.load (little).wasOk());
    EXPECT_EQ (loaded.getUuid(), uuidOf (uuidA));
}

TEST_F (MediaManagerTest, ASecondFileOfOneUuidAndAFolderNamedLikeAnItemAreLogged)
{
    PresetManager presets (trees.persistent, trees.runtime, pool);
    SongManager songs (trees.persistent, trees.runtime, pool);
    presets.addWatchedFolder (presetsFolder (publicCommon));
    presets.addWatchedFolder (presetsFolder (documentsCommon));
    songs.addWatchedFolder (songsFolder (documentsCommon));

    // Two presets of one uuid in the folders of one part: the library keeps one of them.
    const auto publicDrum = Pathfinder::getModePresetsFolder (publicCommon, KiruMode::Drums, true);
    const auto userDrum = Pathfinder::getModePresetsFolder (documentsCommon, KiruMode::Drums, true);
    // The two files share a uuid but have different names and lie in different watched folders, so
    // the library can show just one while both exist on disk.
    const auto first = savedPreset (KiruMode::Drums, "First", uuidA, publicDrum.getChildFile ("First_" + juce::String (uuidA) + ".veltpreset"));
    const auto second = savedPreset (KiruMode::Drums, "Second", uuidA, userDrum.getChildFile ("Second_" + juce::String (uuidA) + ".veltpreset"));
    // Two copies of one song under two names.
    SongEntry song;
    song.setName ("Twice");
    song.setUuid (uuidOf (uuidB));
    const auto songA = songsFolder (documentsCommon).getChildFile ("A/Twice_" + juce::String (uuidB) + ".veltsong");
    const auto songB = songsFolder (documentsCommon).getChildFile ("B/Twice_" + juce::String (uuidB) + ".veltsong");
    ASSERT_TRUE (song.save (songA).wasOk() && song.save (songB).wasOk());
    // A folder that is named like a preset.
    const auto folder = userDrum.getChildFile ("Folder_" + juce::String (uuidB) + ".veltpreset");
    ASSERT_TRUE (folder.createDirectory());

    test::ScopedLogCapture log;
    const auto drums = presets.getLibrary().getListForMode (KiruMode::Drums);
    // Waits for the folder's message and one entry of each kind. The messages about the hidden
    // files are awaited separately, as the second file of a pair may be taken in after the first.
    ASSERT_TRUE (test::pumpMessagesUntil ("the first scans", [&] { return log.contains ("Folder_") && drums.getNumChildren() == 1
                                                        && songs.getLibrary().getNumSongs() == 1; }));
    ASSERT_TRUE (test::pumpMessagesUntil ("the scan of the dropped files", [&] { return log.count ("it has the uuid") == 2; })) << log.lines().joinIntoString ("\n");

    // The later file in the scan's order takes the place of the earlier one.
    const auto shownPreset = PresetEntry (drums.getChild (0)).getFile();
    // Which of the two files wins depends on the order of the scan, so the test reads the winner
    // from the library and expects the message to name the other one as skipped.
    const auto hiddenPreset = shownPreset == first ? second : first;
    EXPECT_EQ (log.count ("(PresetManager) -> Skipped \"" + hiddenPreset.getFullPathName() + "\": it has the uuid " + juce::String (uuidA)
                          + " of \"" + shownPreset.getFullPathName() + "\", which the preset library shows"), 1);
    const auto shownSong = SongEntry (songs.getLibrary().getSongAt (0)).getFile();
    const auto hiddenSong = shownSong == songA ? songB : songA;
    EXPECT_EQ (log.count ("Skipped \"" + hiddenSong.getFullPathName() + "\": it has the uuid " + juce::String (uuidB)
                          + " of \"" + shownSong.getFullPathName() + "\", which the song library shows"), 1);
    // The folder bears a valid preset name and uuid, but the monitor already turns it away, so the
    // message comes from there and not from the manager.
    EXPECT_EQ (log.count ("(DirectoryContentMonitor) -> Skipped \"" + folder.getFullPathName() + "\": it is a folder, not a regular file"), 1);

    // Later scans say nothing more of them.
    test::pumpMessages (2 * DirectoryContentMonitor::FileSearchJob::scanPeriodMs + 500);
    EXPECT_EQ (log.count ("it has the uuid"), 2);
    EXPECT_EQ (log.count ("Folder_"), 1);
}

TEST_F (MediaManagerTest, DeviceCopiesBecomePlaceholdersNamedBeforeTheLastUnderscore)
{
    PresetManager presets (trees.persistent, trees.runtime, pool);
    SongManager songs (trees.persistent, trees.runtime, pool);

    struct StubCase { const char* name; const char* url; juce::String expectedName; };
    // The display name is the file name up to the last underscore: "A_B_<uuid>.veltsong" gives
    // "A_B", with the earlier underscore kept. Without an underscore the whole file name stays,
    // extension included. Escapes are decoded too, so "100%25_and%" becomes "100%_and%", where the
    // lone percent sign is kept. "Odd%FF" is left as it is because the byte FF can't occur in
    // UTF-8.
    const StubCase songCases[] = {
        { "two underscores", "kiru://ABC123/Songs/A_B_00112233445566778899aabbccddeeff.veltsong", "A_B" },
        { "no underscore",   "kiru://ABC123/Songs/Plain.veltsong",                                "Plain.veltsong" },
        // The names this program writes on the device escape blanks and accents as %XX.
        { "escaped blank",   "kiru://ABC123/Songs/Amber%20Tide_00112233445566778899aabbccddeeff.veltsong", "Amber Tide" },
        { "escaped accents", "kiru://ABC123/Songs/Caf%C3%A9_00112233445566778899aabbccddeeff.veltsong",
                             juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")) },
        { "a lone percent",  "kiru://ABC123/Songs/100%25_and%_00112233445566778899aabbccddeeff.veltsong", "100%_and%" },
        { "not UTF-8 once decoded", "kiru://ABC123/Songs/Odd%FF_00112233445566778899aabbccddeeff.veltsong", "Odd%FF" },
    };

    for (const auto& c : songCases)
    {
        // No folder is watched here. The call hands over a device's copy directly, and the library
        // answers at once, without messages being pumped.
        songs.fileFound (juce::URL (c.url), uuidOf (uuidA), 0x1234);
        const auto stub = songs.getLibrary().findByUuid (uuidOf (uuidA));
        ASSERT_TRUE (stub.isValid()) << c.name;
        EXPECT_EQ (SongEntry (stub).getName(), c.expectedName) << c.name;
        // The name is decoded but the URL is stored as it came, with its escapes, so it still
        // spells the file as the device does.
        EXPECT_EQ (stub.getProperty ("url").toString(), c.url) << c.name;
        // The cases share one uuid. Were the stub left in place, the next call would just add a
        // location and the old name would be compared.
        songs.getLibrary().removeByUuid (uuidOf (uuidA));
    }

    // A known uuid adds only the location.
    songs.fileFound (juce::URL ("kiru://ABC123/Songs/First_" + juce::String (uuidB) + ".veltsong"), uuidOf (uuidB), 1);
    songs.fileFound (juce::URL ("kiru://XYZ789/Songs/Second_" + juce::String (uuidB) + ".veltsong"), uuidOf (uuidB), 2);
    EXPECT_EQ (songs.getLibrary().getNumSongs(), 1);
    EXPECT_TRUE (songs.getLocations().isOnDevice (uuidOf (uuidB), "XYZ789"));

    const juce::URL devicePreset ("kiru://ABC123/Presets/Bass/Warm_Pad_" + juce::String (uuidA) + ".veltpreset");
    // The same find twice must give one entry, not two. The mode passed here picks the list in
    // which the placeholder is filed.
    presets.fileFound (devicePreset, uuidOf (uuidA), 0x4321, KiruMode::Bass);
    presets.fileFound (devicePreset, uuidOf (uuidA), 0x4321, KiruMode::Bass);
    const auto bass = presets.getLibrary().getListForMode (KiruMode::Bass);
    ASSERT_EQ (bass.getNumChildren(), 1);
    PresetEntry placeholder (bass.getChild (0));
    EXPECT_EQ (placeholder.getName(), "Warm_Pad");
    // The placeholder sits in the Bass list, yet its own mode is Invalid. Code that needs the mode
    // of such an entry can't take it from the entry.
    EXPECT_EQ (placeholder.getMode(), KiruMode::Invalid);
    EXPECT_EQ (placeholder.getUuid(), uuidOf (uuidA));
    EXPECT_TRUE (placeholder.isOnDevice());
    EXPECT_EQ (crcOfCopy (presets.getLocations(), uuidOf (uuidA), devicePreset), 0x4321);
    // What the device's copy holds is unknown here: the placeholder carries no made-up content.
    EXPECT_FALSE (placeholder.getTree().getChildWithName ("SoundPreset").isValid());
    EXPECT_EQ (placeholder.getTree().getNumChildren(), 1) << "only every item's Visuals";

    // Another device preset takes its place in the name order, not the end.
    presets.fileFound (juce::URL ("kiru://ABC123/Presets/Bass/Amber_" + juce::String (uuidB) + ".veltpreset"), uuidOf (uuidB), 1, KiruMode::Bass);
    // "Amber" arrived after "Warm_Pad" and still comes first, so the insertion follows the names
    // and not the order of arrival.
    ASSERT_EQ (bass.getNumChildren(), 2);
    EXPECT_EQ (bass.getChild (0)["name"].toString(), "Amber");
    EXPECT_EQ (bass.getChild (1)["name"].toString(), "Warm_Pad");
}

TEST_F (MediaManagerTest, DestroyingAManagerDuringALongScanIsClean)
{
    const auto folder = presetsFolder (documentsCommon).getChildFile ("Lead");
    // The 1500 files share one text and differ in their names, which is enough here: the test
    // needs a scan that takes a while, not particular entries.
    const auto text = MediaEntry::toFileText (PresetEntry (KiruMode::Lead).getTree());

    for (int i = 0; i < 1500; ++i)
        test::writeFile (folder.getChildFile ("Many " + juce::String (i) + "_" + juce::Uuid().toString() + ".veltpreset"), text);

    // The first walk starts at once: these land before it, in it and (on a fast machine) after it.
    for (const int delayMs : { 0, 50, 300, 2300 })
    {
        // The manager is held by pointer so that its destruction happens at a chosen moment. The
        // trees are not renewed between rounds, so later managers start with whatever the earlier
        // ones had recorded.
        auto manager = std::make_unique<PresetManager> (trees.persistent, trees.runtime, pool);
        manager->addWatchedFolder (presetsFolder (documentsCommon));
        test::pumpMessages (delayMs);
        manager.reset();
        // The pool belongs to the fixture and outlives the manager. A job left in it would go on
        // working for an object that is gone, so the destructor has to have removed or finished
        // its jobs by the time it returns.
        EXPECT_EQ (pool.getNumJobs(), 0) << delayMs;
    }
}

TEST_F (MediaManagerTest, LocationsSurviveARestart)
{
    const auto settings = Pathfinder::getAppPropertiesFile();
    const auto file = savedPreset (KiruMode::Chords, "Kept", uuidA, Pathfinder::getModePresetsFolder (documentsCommon, KiruMode::Chords, true)
                                                                      .getChildFile ("Kept_" + juce::String (uuidA) + ".veltpreset"));
    const auto expectedCrc = test::crcmodOfFile (file);

    {
        // This scope plays the first run of the program. It closes the manager, the bound file and
        // the root before the settings file is read again.
        PersistentRootProperties savedRoot;
        savedRoot.createNewTree();
        ValueTreeFile saved;
        saved.bind (savedRoot.getTree(), settings);
        // The managers' persistent tree is hung below the root that is bound to the settings file
        // before the scan records anything in it, so what the manager adds becomes part of the
        // saved tree.
        savedRoot.getTree().appendChild (trees.persistent, nullptr);

        PresetManager manager (trees.persistent, trees.runtime, pool);
        manager.addWatchedFolder (presetsFolder (documentsCommon));
        ASSERT_TRUE (test::pumpMessagesUntil ("the manager's first scan", [&] { return manager.getLocations().hasLocalFile (uuidOf (uuidA)); }));
    }

    PersistentRootProperties restarted;
    restarted.createNewTree();
    ValueTreeFile reloaded;
    reloaded.bind (restarted.getTree(), settings);

    // No manager and no scan take part in the second run. The register is bound to the reloaded
    // tree alone, so the path and checksum found below must have come from the settings file.
    MediaLocations locations (PresetManager::locationsType, restarted.getTree().getChildWithName ("PelundType"));
    EXPECT_EQ (locations.getLocalFile (uuidOf (uuidA)), file);
    EXPECT_EQ (crcOfCopy (locations, uuidOf (uuidA), juce::URL (file)), expectedCrc);
}

TEST_F (MediaManagerTest, AChangeInOneFolderLeavesTheOthersAlone)
{
    PresetManager manager (trees.persistent, trees.runtime, pool);
    const auto publicPresets = Pathfinder::getPresetsFolder (publicCommon, true);
    manager.addWatchedFolder (publicPresets);
    manager.addWatchedFolder (presetsFolder (documentsCommon));

    // In this order the uuids belong to Alpha, Gamma, Beta and Delta. Alpha and Gamma lie in the
    // public folder, Beta and Delta in the user's.
    const juce::String digits[] = { "0000000000000000000000000000000a", "0000000000000000000000000000000b",
                                    "0000000000000000000000000000000c", "0000000000000000000000000000000d" };
    const auto alpha = savedPreset (KiruMode::Bass, "Alpha", digits[0].toRawUTF8(), publicPresets.getChildFile ("Bass/Alpha_" + digits[0] + ".veltpreset"));
    const auto gamma = savedPreset (KiruMode::Lead, "Gamma", digits[1].toRawUTF8(), publicPresets.getChildFile ("Lead/Gamma_" + digits[1] + ".veltpreset"));
    const auto beta = savedPreset (KiruMode::Bass, "Beta", digits[2].toRawUTF8(), presetsFolder (documentsCommon).getChildFile ("Bass/Beta_" + digits[2] + ".veltpreset"));
    const auto delta = savedPreset (KiruMode::Drums, "Delta", digits[3].toRawUTF8(), presetsFolder (documentsCommon).getChildFile ("Drum/Delta_" + digits[3] + ".veltpreset"));

    auto& library = manager.getLibrary();
    // The wait asks for the four presets and for an empty queue, so that nothing of the first scan
    // can still arrive after the changes below and be mistaken for their effect.
    ASSERT_TRUE (test::pumpMessagesUntil ("the manager's first scan", [&] { return library.findPresetByUuid (uuidOf (digits[3].toRawUTF8())).isValid()
                                                                                    && library.findPresetByUuid (uuidOf (digits[1].toRawUTF8())).isValid()
                                                                                    && library.getListForMode (KiruMode::Bass).getNumChildren() == 2
                                                                                    && ! manager.hasPendingFiles(); }));
    // Kept for the comparisons below. Two ValueTrees are equal only if they refer to the same
    // data, so a match proves that the entry wasn't replaced by a fresh one with the same content.
    const auto betaTree = library.findPresetByUuid (uuidOf (digits[2].toRawUTF8()));
    const auto gammaTree = library.findPresetByUuid (uuidOf (digits[1].toRawUTF8()));

    // One file edited in one folder (a longer name, so its size changes), one deleted in the other.
    savedPreset (KiruMode::Bass, "Zeta, renamed", digits[0].toRawUTF8(), alpha);
    ASSERT_TRUE (delta.deleteFile());

    ASSERT_TRUE (test::pumpMessagesUntil ("the manager's scan of the changes", [&] { return PresetEntry (library.findPresetByUuid (uuidOf (digits[0].toRawUTF8()))).getName() == "Zeta, renamed"
                                                                                             && ! library.findPresetByUuid (uuidOf (digits[3].toRawUTF8())).isValid()
                                                                                             && ! manager.hasPendingFiles(); }));
    PresetList bass (library.getListForMode (KiruMode::Bass));
    ASSERT_EQ (bass.getNumPresets(), 2);
    EXPECT_EQ (bass.getPresetAt (0), betaTree) << "the untouched entry is the same tree, first by name";
    // Alpha stood before Beta; under its new name it has to stand behind it. The reloaded entry is
    // therefore sorted in again and not simply put back in its old place.
    EXPECT_EQ (PresetEntry (bass.getPresetAt (1)).getName(), "Zeta, renamed");
    EXPECT_EQ (library.findPresetByUuid (uuidOf (digits[1].toRawUTF8())), gammaTree);
    EXPECT_EQ (library.getListForMode (KiruMode::Drums).getNumChildren(), 0);

    auto& locations = manager.getLocations();
    // The edited file must have its new checksum, and the two untouched ones still the right ones.
    EXPECT_EQ (crcOfCopy (locations, uuidOf (digits[0].toRawUTF8()), juce::URL (alpha)), test::crcmodOfFile (alpha));
    EXPECT_EQ (crcOfCopy (locations, uuidOf (digits[1].toRawUTF8()), juce::URL (gamma)), test::crcmodOfFile (gamma));
    EXPECT_EQ (crcOfCopy (locations, uuidOf (digits[2].toRawUTF8()), juce::URL (beta)), test::crcmodOfFile (beta));
    EXPECT_FALSE (crcOfCopy (locations, uuidOf (digits[3].toRawUTF8()), juce::URL (delta)).has_value());
    // Delta had no copy besides the deleted file, so its whole entry has gone from the register
    // and three are left.
    EXPECT_EQ (locations.getTree().getNumChildren(), 3);
}

TEST_F (MediaManagerTest, OfTwoCopiesOfASongTheEntryGoesOnlyWithItsOwnFile)
{
    SongManager songs (trees.persistent, trees.runtime, pool);
    songs.addWatchedFolder (songsFolder (publicCommon));
    songs.addWatchedFolder (songsFolder (documentsCommon));

    SongEntry song;
    song.setName ("Twice");
    song.setUuid (uuidOf (uuidA));
    const auto publicCopy = songsFolder (publicCommon).getChildFile ("Twice_" + juce::String (uuidA) + ".veltsong");
    const auto userCopy = songsFolder (documentsCommon).getChildFile ("Twice_" + juce::String (uuidA) + ".veltsong");
    ASSERT_TRUE (song.save (publicCopy).wasOk());
    ASSERT_TRUE (song.save (userCopy).wasOk());

    // Both copies have to be recorded and the queue empty before one is deleted. Otherwise the
    // deletion could fall into the first scan, and the test would show nothing about a later one.
    const auto bothRecorded = [&]
    {
        return crcOfCopy (songs.getLocations(), uuidOf (uuidA), juce::URL (publicCopy)).has_value()
            && crcOfCopy (songs.getLocations(), uuidOf (uuidA), juce::URL (userCopy)).has_value()
            && songs.getLibrary().getNumSongs() == 1 && ! songs.hasPendingFiles();
    };
    ASSERT_TRUE (test::pumpMessagesUntil ("the manager's first scan", bothRecorded));

    // The library holds the copy loaded last; the other copy going leaves it.
    const auto listed = SongEntry (songs.getLibrary().getSongAt (0)).getFile();
    // Which copy the library shows depends on the order of loading, so the test first deletes the
    // one that is not shown, whichever that is.
    const auto other = listed == userCopy ? publicCopy : userCopy;
    ASSERT_TRUE (other.deleteFile());
    ASSERT_TRUE (test::pumpMessagesUntil ("the manager's scan of the deletion", [&] { return ! crcOfCopy (songs.getLocations(), uuidOf (uuidA), juce::URL (other)).has_value(); }));
    // Removing the library entry by uuid as soon as one copy vanishes would fail here: the entry
    // has to stay, and still point to the file that exists.
    ASSERT_EQ (songs.getLibrary().getNumSongs(), 1);
    EXPECT_EQ (SongEntry (songs.getLibrary().getSongAt (0)).getFile(), listed);

    // Now the entry's own file goes, and no copy is left. Both the song and its entry in the
    // register have to disappear.
    ASSERT_TRUE (listed.deleteFile());
    EXPECT_TRUE (test::pumpMessagesUntil ("the manager's scan of the deletion", [&] { return songs.getLibrary().getNumSongs() == 0
                                                                                              && songs.getLocations().getTree().getNumChildren() == 0; }));
}

TEST_F (MediaManagerTest, CopiesRecordedByAnEarlierRunAreCheckedAtTheFirstScan)
{
    const auto kept = savedPreset (KiruMode::Chords, "Kept", uuidA, Pathfinder::getModePresetsFolder (documentsCommon, KiruMode::Chords, true)
                                                                      .getChildFile ("Kept_" + juce::String (uuidA) + ".veltpreset"));
    // Just a path: this file is not created, so its record below is out of date from the start.
    const auto gone = Pathfinder::getModePresetsFolder (documentsCommon, KiruMode::Chords, true).getChildFile ("Gone_" + juce::String (uuidB) + ".veltpreset");
    const juce::URL deviceCopy ("kiru://ABC123/Presets/Chord/Gone_" + juce::String (uuidB) + ".veltpreset");

    {
        // The register object lives in this scope only, but its records stay in the fixture's
        // persistent tree, where the manager made below finds them as if saved by an earlier run.
        MediaLocations earlier (PresetManager::locationsType, trees.persistent);
        earlier.addUrl (uuidOf (uuidB), juce::URL (gone), 7);
        earlier.addUrl (uuidOf (uuidB), deviceCopy, 7);
    }

    PresetManager manager (trees.persistent, trees.runtime, pool);
    manager.addWatchedFolder (presetsFolder (documentsCommon));
    ASSERT_TRUE (test::pumpMessagesUntil ("the manager's first scan", [&] { return manager.getLocations().hasLocalFile (uuidOf (uuidA)) && ! manager.hasPendingFiles(); }));

    EXPECT_EQ (manager.getLocations().getLocalFile (uuidOf (uuidA)), kept);
    // The monitor can't report this file as deleted, because it hasn't seen it. The record has to
    // go because the first scan compares the register with the disk.
    EXPECT_FALSE (crcOfCopy (manager.getLocations(), uuidOf (uuidB), juce::URL (gone)).has_value());
    EXPECT_EQ (crcOfCopy (manager.getLocations(), uuidOf (uuidB), deviceCopy), 7) << "a device copy is not a local file";
}

TEST_F (MediaManagerTest, RenamingALibraryEntryPutsItBackInNameOrder)
{
    // Both managers listen to their library for renames: an entry renamed past its neighbour
    // moves behind it.
    SongManager songs (trees.persistent, trees.runtime, pool);
    PresetManager presets (trees.persistent, trees.runtime, pool);

    SongEntry alphaSong, betaSong;
    alphaSong.setName ("Alpha");
    betaSong.setName ("Beta");
    // The entries' own trees are added, not copies of them, so renaming through alphaSong or
    // alphaPreset later on changes the data the library holds.
    songs.getLibrary().addSong (alphaSong.getTree());
    songs.getLibrary().addSong (betaSong.getTree());

    PresetEntry alphaPreset (KiruMode::Bass), betaPreset (KiruMode::Bass);
    alphaPreset.setName ("Alpha");
    alphaPreset.setUuid (uuidOf (uuidA));
    betaPreset.setName ("Beta");
    betaPreset.setUuid (uuidOf (uuidB));
    presets.getLibrary().addPresetToMode (alphaPreset, KiruMode::Bass);
    presets.getLibrary().addPresetToMode (betaPreset, KiruMode::Bass);

    // Alpha, first until now, belongs behind Beta as Gamma. No messages are pumped between the
    // renaming and the checks, so the move has to happen within setName, through the listeners.
    alphaSong.setName ("Gamma");
    alphaPreset.setName ("Gamma");

    struct Case { const char* what; juce::ValueTree list; juce::ValueTree renamed; };
    const Case cases[] { { "songs", songs.getLibrary().getTree(), alphaSong.getTree() },
                         { "presets", presets.getLibrary().getListForMode (KiruMode::Bass), alphaPreset.getTree() } };

    for (const auto& c : cases)
    {
        ASSERT_EQ (c.list.getNumChildren(), 2) << c.what;
        // The comparison is by identity: the same tree has been moved, and not removed and
        // replaced by a copy.
        EXPECT_EQ (c.list.getChild (1), c.renamed) << c.what;
    }
}

namespace
{
    /** Every entry of the library's lists, by uuid text; an entry listed twice counts twice. */
    std::map<juce::String, int> countsByUuid (PresetLibrary& library)
    {
        std::map<juce::String, int> counts;
        KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode)
        {
            for (const auto& preset : library.getListForMode (mode))
                ++counts[preset.getProperty (SharedIds::uuid).toString()];
        });
        return counts;
    }

    /** JUCE's own reading of a file, the tree a scanned entry must equal (but for its "url"). */
    juce::ValueTree juceTreeOf (const juce::File& file)
    {
        // parseXML returns null for text that is not XML, and the result is then an invalid tree,
        // which callers can test with isValid.
        if (auto xml = juce::parseXML (file.loadFileAsString()))
            return juce::ValueTree::fromXml (*xml);

        return {};
    }
}

// Files change as a first walk starts and while it runs (it starts when the folder is watched;
// when exactly the change lands does not matter): whatever happens to them, the library ends with
// each file on disk once, as it is on disk.
TEST_F (MediaManagerTest, FilesChangedAroundTheFirstWalkEndAsTheyAreOnDisk)
{
    // The number of files makes the walk long enough for a change 20 ms after its start to have a
    // chance of landing in it. The checks hold wherever it lands.
    constexpr int fileCount = 200;
    const auto folder = Pathfinder::getModePresetsFolder (documentsCommon, KiruMode::Lead, true);
    const auto rewrite = [] (const juce::File& f) { savedPreset (KiruMode::Lead, "Renamed around the walk", uuidA, f); };
    const auto remove = [] (const juce::File& f) { EXPECT_TRUE (f.deleteFile()); };
    const auto add = [] (const juce::File& f) { savedPreset (KiruMode::Lead, "Added around the walk", uuidA, f); };

    // existedBefore says whether the touched file is on disk before the watching starts, and
    // touchedStays whether it is there once the change is made. They decide what the disk map
    // contains and which of the final checks apply.
    struct Change { const char* name; int afterMs; std::function<void (const juce::File& touched)> apply; bool existedBefore, touchedStays; };
    const Change changes[] = {
        { "rewritten under a longer name as the walk starts", 0,  rewrite, true,  true },
        { "rewritten under a longer name in the walk",        20, rewrite, true,  true },
        { "deleted in the walk",                              20, remove,  true,  false },
        { "added in the walk",                                20, add,     false, true },
    };

    for (const auto& change : changes)
    {
        // The previous round's manager was destroyed at the end of the loop body, so nobody is
        // watching while the folder is emptied.
        ASSERT_TRUE (presetsFolder (documentsCommon).deleteRecursively());
        ASSERT_TRUE (folder.createDirectory());
        // New trees give the round an empty library and register; what the last round recorded
        // would otherwise upset the counts.
        trees = DeviceTypeTrees();
        std::map<juce::String, juce::String> onDisk;   // uuid text -> name

        for (int i = 0; i < fileCount; ++i)
        {
            const auto uuid = juce::Uuid().toString();
            const auto name = "Many " + juce::String (i);
            savedPreset (KiruMode::Lead, name, uuid.toRawUTF8(), folder.getChildFile (name + "_" + uuid + ".veltpreset"));
            onDisk[uuid] = name;
        }

        const auto touched = folder.getChildFile ("Touched_" + juce::String (uuidA) + ".veltpreset");

        if (change.existedBefore)
            savedPreset (KiruMode::Lead, "Touched", uuidA, touched);

        test::ScopedLogCapture log;
        PresetManager manager (trees.persistent, trees.runtime, pool);
        manager.addWatchedFolder (presetsFolder (documentsCommon));
        test::pumpMessages (change.afterMs);
        change.apply (touched);

        // The expected name is read back from the file with JUCE's parser after the change, so it
        // is what the disk holds and not what the test meant to write.
        if (change.touchedStays)
            onDisk[uuidA] = PresetEntry (juceTreeOf (touched)).getName();

        auto& library = manager.getLibrary();
        // The counts alone are not enough. When a file is rewritten, they are already right with
        // the old content in place, so the touched entry's name is compared too. For the deleted
        // file the entry has to be absent.
        const auto matchesDisk = [&]
        {
            if (manager.hasPendingFiles() || library.getListForMode (KiruMode::Lead).getNumChildren() != (int) onDisk.size()
                || manager.getLocations().getTree().getNumChildren() != (int) onDisk.size())
                return false;

            const auto touchedEntry = library.findPresetByUuid (uuidOf (uuidA));
            return change.touchedStays ? PresetEntry (touchedEntry).getName() == onDisk[uuidA] : ! touchedEntry.isValid();
        };
        ASSERT_TRUE (test::pumpMessagesUntil ("the manager's scan of the change", matchesDisk)) << change.name;

        const auto counts = countsByUuid (library);
        // As many uuids as files, and a count of one for each in the loop below: together these
        // rule out lost files, leftovers and entries listed twice.
        EXPECT_EQ (counts.size(), onDisk.size()) << change.name;

        for (const auto& [uuid, name] : onDisk)
        {
            const auto count = counts.find (uuid);
            EXPECT_TRUE (count != counts.end() && count->second == 1) << change.name << ": " << name;
            EXPECT_EQ (PresetEntry (library.findPresetByUuid (juce::Uuid (uuid))).getName(), name) << change.name;
        }

        // The file can vanish between being listed and being read. That has to be treated as a
        // deletion, without a complaint about its content.
        EXPECT_FALSE (log.contains ("corrupted file " + touched.getFullPathName())) << change.name << ": a file that went is not corrupted";
        const auto touchedCrc = crcOfCopy (manager.getLocations(), uuidOf (uuidA), juce::URL (touched));

        if (change.touchedStays)
        {
            EXPECT_EQ (touchedCrc, test::crcmodOfFile (touched)) << change.name;
        }
        else
        {
            EXPECT_FALSE (touchedCrc.has_value()) << change.name;
        }
    }
}

// The scan reads files with its own reader: every entry it files, presets and songs with tags,
// flags and covers as the generator writes them, is the tree JUCE's parser makes of its file.
TEST_F (MediaManagerTest, ScannedEntriesAreTheTreesJuceReadsFromTheirFiles)
{
    const auto script = juce::File (SOLVANE_TESTS_DIR).getParentDirectory().getChildFile ("bench/library/make_library.py");
    // The generator writes its 24 presets and 9 songs before the managers exist, so the first
    // scans meet them complete.
    ASSERT_EQ (test::runPython ({ script.getFullPathName(), documentsCommon.getFullPathName(), "--presets", "24", "--songs", "9", "--varied" }).exitCode, 0);

    PresetManager presets (trees.persistent, trees.runtime, pool);
    SongManager songs (trees.persistent, trees.runtime, pool);
    presets.addWatchedFolder (presetsFolder (documentsCommon));
    songs.addWatchedFolder (songsFolder (documentsCommon));
    // Presets are spread over the modes' lists, so their counts are added up. Both managers must
    // also have no files pending before the entries are compared.
    ASSERT_TRUE (test::pumpMessagesUntil ("the managers' first scans", [&] { int n = 0;
                                                                             for (const auto& [uuid, count] : countsByUuid (presets.getLibrary())) n += count;
                                                                             return n == 24 && songs.getLibrary().getNumSongs() == 9
                                                                                    && ! presets.hasPendingFiles() && ! songs.hasPendingFiles(); }));

    juce::Array<juce::ValueTree> entries;
    KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode) { for (const auto& p : presets.getLibrary().getListForMode (mode)) entries.add (p); });
    for (int i = 0; i < songs.getLibrary().getNumSongs(); ++i)
        entries.add (songs.getLibrary().getSongAt (i));

    for (const auto& entry : entries)
    {
        const auto file = MediaEntry (entry).getFile();
        // The scan adds the "url" property, which isn't in the file. It is taken off a copy, since
        // removing it from the entry itself would change the library.
        auto withoutUrl = entry.createCopy();
        withoutUrl.removeProperty (MediaEntry::Ids::url, nullptr);
        const auto expected = juceTreeOf (file);
        ASSERT_TRUE (expected.isValid()) << file.getFullPathName();
        EXPECT_TRUE (withoutUrl.isEquivalentTo (expected)) << file.getFullPathName();
        // isEquivalentTo does not mind the order of properties, whereas the XML text shows it. An
        // entry with the right values in another order would therefore pass the first check and
        // fail this one.
        EXPECT_EQ (withoutUrl.toXmlString(), expected.toXmlString()) << file.getFullPathName();
    }
}

// The scan jobs ready each batch of entries for the library: every entry carries its file's URL
// already, and the batch comes in the library's order (by mode, then by name), not in the order
// of the paths.
TEST_F (MediaManagerTest, BatchesComeInTheLibrarysOrderWithTheirUrls)
{
    const auto presets = presetsFolder (documentsCommon);
    struct Made { const char* path; const char* name; KiruMode::ModeId mode; };
    // The order by path and the order by name disagree on purpose: "Lead/a_" is called Zeta and
    // "Lead/b_" alpha, and "Preset 10" comes before "preset 9" among the Bass files. The names
    // also mix upper and lower case, and the number has to be compared as a number for 9 to come
    // before 10.
    const Made made[] = {
        { "Lead/a_00000000000000000000000000000001.veltpreset",  "Zeta",     KiruMode::Lead },
        { "Lead/b_00000000000000000000000000000002.veltpreset",  "alpha",    KiruMode::Lead },
        { "Bass/c_00000000000000000000000000000003.veltpreset",  "Preset 10", KiruMode::Bass },
        { "Bass/d_00000000000000000000000000000004.veltpreset",  "preset 9", KiruMode::Bass },
        { "Drum/e_00000000000000000000000000000005.veltpreset",  "Kit",      KiruMode::Drums },
        { "Chord/f_00000000000000000000000000000006.veltpreset", "Keys",     KiruMode::Chords },
    };

    // The uuid is cut out of the file name, after the last underscore and without the extension,
    // so name and content agree without writing it twice.
    for (const auto& m : made)
        savedPreset (m.mode, m.name, juce::File (m.path).getFileNameWithoutExtension().fromLastOccurrenceOf ("_", false, false).toRawUTF8(),
                     presets.getChildFile (m.path));

    PresetManager manager (trees.persistent, trees.runtime, pool);
    // Listens to the monitor beside the manager and notes the names as they arrive, thus seeing
    // the batches before the library has had a chance to sort them.
    struct Order : public DirectoryContentMonitor::Listener
    {
        void removeMissingFiles() override {}
        void fileAdded (const juce::Array<DirectoryContentMonitor::FoundFile>& files) override
        {
            for (const auto& found : files)
            {
                names.add (found.content["name"].toString());
                urlsMatch = urlsMatch && found.content["url"].toString() == juce::URL (found.file).toString (true);
            }
        }

        juce::StringArray names;
        bool urlsMatch = true;
    } order;

    // The listener is added before the folder is watched, as the first walk starts at once and a
    // batch might otherwise be missed.
    manager.getMonitor().addListener (&order);
    manager.addWatchedFolder (presets);
    // The six names show that the batches were handed over; the library may still be filing them,
    // so the pending files are awaited too before the Lead list is read.
    ASSERT_TRUE (test::pumpMessagesUntil ("the first scan of the presets", [&] { return order.names.size() == 6 && ! manager.hasPendingFiles(); }));

    // The modes come in the order Drums, Bass, Chords, Lead, and within a mode the names are
    // sorted without regard to case.
    EXPECT_EQ (order.names, juce::StringArray ({ "Kit", "preset 9", "Preset 10", "Keys", "alpha", "Zeta" }));
    EXPECT_TRUE (order.urlsMatch);
    EXPECT_EQ (PresetList (manager.getLibrary().getListForMode (KiruMode::Lead)).getPresetAt (0)["name"].toString(), "alpha");
    // order is destroyed before the manager, being declared after it, so the monitor must not keep
    // a pointer to it.
    manager.getMonitor().removeListener (&order);
}

// Entries another caller put out of the name order (appended, as a device's stubs are) are sorted
// once the next walk is taken in.
TEST_F (MediaManagerTest, AnEntryPutOutOfOrderIsSortedAfterTheNextWalk)
{
    SongManager songs (trees.persistent, trees.runtime, pool);
    auto& library = songs.getLibrary();

    // Beta is added before Alpha, which leaves the library out of order. Neither stub has a file,
    // so the scan does not touch them and only sorting can put them right.
    for (const auto* name : { "Beta", "Alpha" })
    {
        SongEntry stub;
        stub.setName (name);
        stub.setUuid (juce::Uuid());
        library.addSong (stub.getTree());
    }

    SongEntry song;
    song.setName ("Gamma");
    song.setUuid (uuidOf (uuidA));
    ASSERT_TRUE (song.save (songsFolder (documentsCommon).getChildFile ("Gamma_" + juce::String (uuidA) + ".veltsong")).wasOk());
    songs.addWatchedFolder (songsFolder (documentsCommon));

    ASSERT_TRUE (test::pumpMessagesUntil ("the first scan of the songs", [&] { return library.getNumSongs() == 3 && ! songs.hasPendingFiles(); }));
    // The wait above does not ask for the order, and the sorting may still be to come when the
    // last file is filed. A little more pumping gives it the time.
    test::pumpMessages (50);
    juce::StringArray names;
    for (int i = 0; i < library.getNumSongs(); ++i)
        names.add (library.getSongAt (i)["name"].toString());
    EXPECT_EQ (names, juce::StringArray ({ "Alpha", "Beta", "Gamma" }));
}

// Batches the monitor hands over before the slices have taken the last one queue behind it, a file
// found again filed again as last found: no file lost, none filed twice.
TEST_F (MediaManagerTest, BatchesQueuedTogetherFileEachFileOnceAsLastFound)
{
    // file is a single letter that stands for both the path and the uuid; name and crc are what a
    // batch claims to have found there.
    struct Find { const char* file; const char* name; int crc; };
    struct BatchCase { const char* what; std::vector<std::vector<Find>> batches; std::map<std::string, std::pair<std::string, int>> expected; };
    // In the overlapping case b comes first with 2 and then with 12 under a new name; the result
    // has to hold b once, with the later name and checksum. The other cases place the second batch
    // before, between or behind the files of the first, repeat it completely, or put an empty
    // batch in the middle.
    const BatchCase cases[] = {
        { "one batch", { { { "a", "A", 1 }, { "b", "B", 2 }, { "c", "C", 3 } } },
          { { "a", { "A", 1 } }, { "b", { "B", 2 } }, { "c", { "C", 3 } } } },
        { "a second batch overlapping the first", { { { "a", "A", 1 }, { "b", "B", 2 }, { "c", "C", 3 } }, { { "b", "B again", 12 }, { "d", "D", 4 } } },
          { { "a", { "A", 1 } }, { "b", { "B again", 12 } }, { "c", { "C", 3 } }, { "d", { "D", 4 } } } },
        { "a second batch before the first in path order", { { { "c", "C", 3 }, { "d", "D", 4 } }, { { "a", "A", 1 }, { "b", "B", 2 } } },
          { { "a", { "A", 1 } }, { "b", { "B", 2 } }, { "c", { "C", 3 } }, { "d", { "D", 4 } } } },
        { "a second batch between and after", { { { "b", "B", 2 }, { "d", "D", 4 } }, { { "a", "A", 1 }, { "c", "C", 3 }, { "d", "D again", 14 }, { "e", "E", 5 } } },
          { { "a", { "A", 1 } }, { "b", { "B", 2 } }, { "c", { "C", 3 } }, { "d", { "D again", 14 } }, { "e", { "E", 5 } } } },
        { "every file found again", { { { "a", "A", 1 }, { "b", "B", 2 } }, { { "a", "A again", 11 }, { "b", "B again", 12 } } },
          { { "a", { "A again", 11 } }, { "b", { "B again", 12 } } } },
        { "three batches and an empty one", { { { "a", "A", 1 } }, {}, { { "c", "C", 3 } }, { { "b", "B", 2 }, { "c", "C again", 13 } } },
          { { "a", { "A", 1 } }, { "b", { "B", 2 } }, { "c", { "C again", 13 } } } },
    };

    // Nothing is written here and no folder is watched: the files exist only as paths in the
    // batches, so no scan interferes with what the test hands over.
    const auto folder = root.get().getChildFile ("Queued/Bass");
    // The letter repeated 32 times has to be a valid uuid, so the cases can use hex digits alone:
    // "a" gives thirty-two times a.
    const auto uuidFor = [] (const std::string& file) { return juce::String::repeatedString (juce::String (file), 32); };
    const auto fileFor = [&] (const std::string& file) { return folder.getChildFile (juce::String (file) + "_" + uuidFor (file) + ".veltpreset"); };

    for (const auto& c : cases)
    {
        trees = DeviceTypeTrees();
        PresetManager manager (trees.persistent, trees.runtime, pool);

        for (const auto& batch : c.batches)
        {
            juce::Array<DirectoryContentMonitor::FoundFile> found;

            for (const auto& f : batch)
            {
                PresetEntry preset (KiruMode::Bass);
                preset.setName (f.name);
                preset.setUuid (juce::Uuid (uuidFor (f.file)));
                // Time and size are the same for every find, so a later find can't be told from an
                // earlier one by them; the queue has to go by the order of the batches.
                found.add ({ fileFor (f.file), juce::Time (1000), 100, static_cast<std::uint16_t> (f.crc), preset.getTree(), true });
            }

            // No messages are pumped between these calls, so the batches pile up behind one
            // another, which is the situation under test.
            manager.fileAdded (found);
        }

        ASSERT_TRUE (test::pumpMessagesUntil ("the manager's pending files", [&] { return ! manager.hasPendingFiles(); })) << c.what;

        const auto bass = manager.getLibrary().getListForMode (KiruMode::Bass);
        EXPECT_EQ (bass.getNumChildren(), (int) c.expected.size()) << c.what;
        EXPECT_EQ (manager.getLocations().getTree().getNumChildren(), (int) c.expected.size()) << c.what;

        // Recorded once each, in the order first found.
        std::vector<juce::String> recorded, firstFound;

        // The children are read in the order in which the register holds them, which is the order
        // in which the copies were first recorded.
        for (const auto& entry : manager.getLocations().getTree())
            recorded.push_back (entry.getProperty (SharedIds::uuid).toString());

        // A file found again keeps its first place. For the batches b, d and then a, c, d, e the
        // expected order is b, d, a, c, e, although d was replaced by its later find.
        for (const auto& batch : c.batches)
            for (const auto& f : batch)
                if (std::find (firstFound.begin(), firstFound.end(), uuidFor (f.file)) == firstFound.end())
                    firstFound.push_back (uuidFor (f.file));

        EXPECT_EQ (recorded, firstFound) << c.what;

        // Name and checksum are checked in separate places, the library and the register, because
        // a repeated find has to update both.
        for (const auto& [file, nameAndCrc] : c.expected)
        {
            const auto uuid = juce::Uuid (uuidFor (file));
            EXPECT_EQ (PresetEntry (manager.getLibrary().findPresetByUuid (uuid)).getName(), juce::String (nameAndCrc.first)) << c.what << ": " << file;
            EXPECT_EQ (crcOfCopy (manager.getLocations(), uuid, juce::URL (fileFor (file))), nameAndCrc.second) << c.what << ": " << file;
        }
    }
}
