/*
 * Exercises presets and songs as wrappers around value trees: their defaults, files, tags, cover
 * images and URLs. The file and cover tests share a fixture that gives each test a temporary root
 * folder, and they build the files they need below it. Saved files go through one helper that
 * compares them with a golden file and then checks the format on the raw bytes, after which the
 * test loads the file into a fresh entry. The tag and URL tests touch no files and run from
 * tables, often writing a property straight into the tree to get past the setters.
 */
#include "library/PresetEntry.h"
#include "library/SongEntry.h"
#include "shell/Pathfinder.h"

#include "support/GoldenFiles.h"
#include "support/ImageFiles.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // The same 32 digits stand in the preset and cover file names below, which lets the song test
    // expect this UUID back from a file name.
    const juce::Uuid presetUuid ("0123456789abcdef0123456789abcdef");
    const juce::Uuid songUuid ("c97ef3cee4104a5795dd2f54f939da82");

    struct MediaEntryTest : ::testing::Test
    {
        // Declared before the overrides, which are built from its path. Members are destroyed in
        // reverse, so the overrides end before the folder does.
        test::ScopedTestFolder root;
        test::ScopedFolderOverrides overrides { root.get() };
    };

    /** The saved bytes against the golden file (rewritten with SOLVANE_UPDATE_GOLDENS=1), and the
        file format's rules checked on the bytes themselves. */
    void expectFileMatchesGolden (const juce::File& saved, const juce::String& goldenName)
    {
        juce::MemoryBlock bytes;
        // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
        ASSERT_TRUE (saved.loadFileAsData (bytes));
        EXPECT_TRUE (test::bytesMatchGolden ("library/" + goldenName, bytes));

        const auto text = bytes.toString();
        const auto* raw = static_cast<const unsigned char*> (bytes.getData());
        // The byte-order mark check below reads the first three bytes, so a shorter file must stop
        // here.
        ASSERT_GT (bytes.getSize(), 3u);
        EXPECT_FALSE (raw[0] == 0xef && raw[1] == 0xbb && raw[2] == 0xbf) << "byte-order mark";
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<"));
        // Removing the CR LF pairs leaves behind a lone CR or LF: "a\r\nb\n" becomes "ab\n", and
        // the search then finds the last character.
        EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")) << "a line end other than CR LF";
        // The space in front limits the match to an attribute of exactly this name.
        EXPECT_FALSE (text.contains (" url=")) << "url written";

        // A second parser, independent of the program's own, has to accept the file. With --noout
        // it prints messages only, so its output is useful in a failure.
        const auto lint = test::runProcess ({ SOLVANE_XMLLINT, "--noout", saved.getFullPathName() });
        EXPECT_EQ (lint.exitCode, 0) << lint.output;
    }
}

//==================================================================================================
TEST_F (MediaEntryTest, NewEntryHoldsTheDefaultsInOrder)
{
    MediaEntry entry (juce::Identifier ("PresetEntry"));
    const auto tree = entry.getTree();

    // Joining the names into one string checks the set of properties and their order in a single
    // comparison.
    juce::StringArray names;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.add (tree.getPropertyName (i).toString());

    EXPECT_EQ (names.joinIntoString (" "), "uuid url name description artist tagList readOnly factory");
    EXPECT_EQ (tree["uuid"].toString(), juce::String::repeatedString ("0", 32));
    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_TRUE (tree.getChild (0).getChildWithName ("CoverArt").hasProperty ("coverImageRef"));
    EXPECT_TRUE (entry.getUuid().isNull());

    // No image of this name exists, and the entry's UUID is still null. The result is an invalid
    // image, unlike the presets with a UUID in the cover tests, which fall back to the default
    // cover.
    entry.setCoverImageRef ("cover.png");
    EXPECT_TRUE (entry.getCoverImageFile().isEmpty());
    EXPECT_FALSE (entry.getCoverImage().isValid());
}

TEST_F (MediaEntryTest, PresetSavesToItsGoldenFileAndLoadsBack)
{
    PresetEntry preset (KiruMode::Bass);
    preset.setUuid (presetUuid);
    // The ampersand and the quotes have to be escaped in the XML and come back unescaped on
    // loading.
    preset.setName ("Warm & \"Round\" Bass");
    preset.setDescription ("A bass for the long evening, with a filter that opens slowly as you play");
    preset.setArtist ("Tester");
    // Set in the tree directly, so the list stays untidy until the save. There the empty pieces
    // go, "bass" gains its "#", and the second "#bass" is dropped as a duplicate, leaving "#bass
    // #warm".
    preset.getTree().setProperty ("tagList", " bass  #warm #bass", nullptr);
    preset.setCoverImageRef ("Warm_0123456789abcdef0123456789abcdef.png");
    // A URL other than the saved file's, so that the checks on the file and on the entry after
    // saving have something to catch.
    preset.setUrl (juce::URL ("kiru://A00000001/Presets/Bass/x.veltpreset"));

    const auto file = root / "Presets/Bass/Warm_0123456789abcdef0123456789abcdef.veltpreset";
    ASSERT_TRUE (preset.save (file).wasOk());
    EXPECT_EQ (preset.getTree()["tagList"].toString(), "#bass #warm") << "tags normalised in the tree itself";
    EXPECT_EQ (preset.getUrlText(), "kiru://A00000001/Presets/Bass/x.veltpreset") << "save leaves url alone";
    expectFileMatchesGolden (file, "preset.veltpreset");

    // Starts in another mode, so Bass can only have come from the file.
    PresetEntry loaded (KiruMode::Drums);
    ASSERT_TRUE (loaded.load (file).wasOk());
    EXPECT_EQ (loaded.getUuid(), presetUuid);
    EXPECT_EQ (loaded.getMode(), KiruMode::Bass);
    EXPECT_EQ (loaded.getName(), "Warm & \"Round\" Bass");
    // The file leaves the URL out, so loading has to set it from the place the entry was read
    // from.
    EXPECT_EQ (loaded.getFile(), file);
    EXPECT_TRUE (loaded.isLocalFile());
    EXPECT_TRUE (loaded.getSoundPatch().hasType ("SynthPatch"));

    // The trees hold different URLs by now, one on the device and one on disk. Comparing them as
    // file text leaves that difference out.
    EXPECT_EQ (MediaEntry::toFileText (loaded.getTree()), MediaEntry::toFileText (preset.getTree()));
}

TEST_F (MediaEntryTest, SongSavesToItsGoldenFileAndLoadsBack)
{
    SongEntry song;
    song.setUuid (songUuid);
    song.setName ("1981");
    song.setTempo (96.5f);
    // getMode and getPresetRef hand out objects that write through to the song's tree, so changing
    // these temporaries changes what is saved.
    song.getMode (KiruMode::Chords).setVolume (200);
    song.getPresetRef (KiruMode::Lead).setFileName ("Lead_0123456789abcdef0123456789abcdef.veltpreset");

    const auto file = root / "Songs/1981_c97ef3cee4104a5795dd2f54f939da82.veltsong";
    ASSERT_TRUE (song.save (file).wasOk());
    expectFileMatchesGolden (file, "song.veltsong");

    SongEntry loaded;
    ASSERT_TRUE (loaded.load (file).wasOk());
    EXPECT_EQ (loaded.getUuid(), songUuid);
    EXPECT_FLOAT_EQ (loaded.getTempo(), 96.5f);
    EXPECT_EQ (loaded.getMode (KiruMode::Chords).getVolume(), 200);
    // Only a file name was stored for Lead. The UUID comes from the digits after its underscore.
    EXPECT_EQ (loaded.getPresetFile (KiruMode::Lead), presetUuid);
    EXPECT_EQ (loaded.getUrl().getLocalFile(), file);
}

TEST_F (MediaEntryTest, FailedLoadKeepsTheTreeAndLogs)
{
    const auto presetFile = root / "a_0123456789abcdef0123456789abcdef.veltpreset";
    // A sound file of the wrong kind: it fails only because a song is asked to load a preset.
    ASSERT_TRUE (PresetEntry (KiruMode::Lead).save (presetFile).wasOk());
    const auto notXml = root / "broken.veltsong";
    ASSERT_TRUE (notXml.replaceWithText ("<SongEntry name=\"cut"));
    const auto withEntity = root / "entity.veltsong";
    // Well-formed XML with the right root element, which must still be refused because of its
    // DOCTYPE and entity.
    ASSERT_TRUE (withEntity.replaceWithText ("<?xml version=\"1.0\"?>\n<!DOCTYPE SongEntry [<!ENTITY a \"aaaa\">]>\n<SongEntry name=\"&a;\"/>"));
    const auto missing = root / "missing.veltsong";

    for (const auto& file : { presetFile, notXml, withEntity, missing })
    {
        SCOPED_TRACE (file.getFileName());
        test::ScopedLogCapture log;
        SongEntry song;
        song.setName ("Mine");
        // This is a second handle on the same tree, not a copy. Comparing value trees with ==
        // tests identity, so the check below shows that the failed load did not swap the tree, and
        // the name check covers its content.
        const auto before = song.getTree();

        const auto result = song.load (file);
        EXPECT_EQ (result.getErrorMessage(), "MediaEntry: failed to load from \"" + file.getFullPathName() + "\".");
        EXPECT_EQ (song.getTree(), before);
        EXPECT_EQ (song.getName(), "Mine");
        EXPECT_TRUE (log.contains (result.getErrorMessage()));
    }
}

TEST_F (MediaEntryTest, SaveOntoAFolderLeavesItAndFails)
{
    const auto folder = root / "Songs/taken.veltsong";
    // Creating the inner file also creates its parents, which turns "taken.veltsong" into a folder
    // at the very path the song is saved to.
    ASSERT_TRUE (folder.getChildFile ("inside.txt").create().wasOk());
    ASSERT_TRUE (folder.getChildFile ("inside.txt").replaceWithText ("keep"));

    SongEntry song;
    const auto result = song.save (folder);
    EXPECT_EQ (result.getErrorMessage(), "MediaEntry: failed to save \"" + folder.getFullPathName() + "\" to disk.");
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder.getChildFile ("inside.txt").loadFileAsString(), "keep");
    // Still one item, so the failed save left no file of its own inside the folder.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (MediaEntryTest, FactoryFlagsReadFromText)
{
    const auto file = root / "f.veltpreset";
    // Attributes read from XML are text, so the flags arrive as "1" and must still read as true.
    // The file also lacks most properties, a UUID among them, and loads all the same.
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PresetEntry readOnly=\"1\" factory=\"1\" mode=\"Drums\"/>\r\n"));
    PresetEntry preset (KiruMode::Lead);
    ASSERT_TRUE (preset.load (file).wasOk());
    EXPECT_TRUE (preset.isReadOnly());
    EXPECT_TRUE (preset.isFactory());
    EXPECT_EQ (preset.getMode(), KiruMode::Drums);
}

//==================================================================================================
TEST (MediaEntryTags, Normalisation)
{
    // In the first row "drums" gains a "#", " #drums " is trimmed to a duplicate and the empty tag
    // is dropped, while "#Lead" and "#lead" both stay because duplicates compare with case. In the
    // last row a tag given with an inner space is kept whole, not split.
    struct Case { juce::StringArray given; const char* stored; };
    const Case cases[] = {
        { { "drums", " #drums ", "", "Lead", "#lead" }, "#drums #Lead #lead" },
        { { "  ", "#" }, "#" },
        { {}, "" },
        { { "a b", "#a b" }, "#a b" },
    };

    for (const auto& c : cases)
    {
        MediaEntry entry (juce::Identifier ("SongEntry"));
        entry.setTags (c.given);
        EXPECT_EQ (entry.getTree()["tagList"].toString(), c.stored) << c.given.joinIntoString ("|");
    }
}

TEST (MediaEntryTags, AddTagAndTagArray)
{
    MediaEntry entry (juce::Identifier ("SongEntry"));
    entry.getTree().setProperty ("tagList", "#drums", nullptr);
    entry.addTag ("  bass ");
    EXPECT_EQ (entry.getTree()["tagList"].toString(), "#drums #bass");
    // Neither spelling of a tag already held, nor a blank one, changes the list.
    entry.addTag ("drums");
    entry.addTag ("#drums");
    entry.addTag ("   ");
    EXPECT_EQ (entry.getTree()["tagList"].toString(), "#drums #bass");

    // The doubled space shows up as an empty item in the array, which reports the list as stored.
    // Adding a tag tidies the whole list and removes it.
    entry.getTree().setProperty ("tagList", "#a  #b", nullptr);
    EXPECT_EQ (entry.getTagArray(), juce::StringArray ({ "#a", "", "#b" }));
    entry.addTag ("c");
    EXPECT_EQ (entry.getTree()["tagList"].toString(), "#a #b #c");
}

// A tag matches when it begins with the text, ignoring case: in "#x #yz" the text "#Y" finds
// "#yz", but "#z" finds nothing. The text is not trimmed, so a space in it rules out a match.
TEST (MediaEntryTags, HasTagReadsEveryTagOfTheStoredListAsItIs)
{
    // Lists as others' files may hold them: spaces doubled, leading or trailing.
    const struct { const char* stored; const char* text; bool has; } cases[] = {
        { "#a  #b",   "#b",    true },
        { "#a  #b",   "#a #",  false },   // no tag holds a space
        { "#a  #b",   " #b",   false },
        { " #x",      "#x",    true },
        { "#x ",      "#x",    true },
        { "#x ",      "#x ",   false },
        { "#x #yz",   "#Y",    true },
        { "#x #yz",   "#z",    false },   // a tag's beginning, never inside
        { "#a",       "#ab",   false },
        { "",         "#x",    false },
        { "   ",      "#",     false },
    };

    for (const auto& c : cases)
    {
        // Wrapping a ready-made tree keeps the list exactly as written, where setTags would
        // normalise it first.
        juce::ValueTree tree ("PresetEntry");
        tree.setProperty ("tagList", juce::String::fromUTF8 (c.stored), nullptr);
        EXPECT_EQ (MediaEntry (tree).hasTag (juce::String::fromUTF8 (c.text)), c.has) << "\"" << c.stored << "\" / \"" << c.text << "\"";
    }
}

TEST (MediaEntryTags, HasTagAndTagsFromText)
{
    MediaEntry entry (juce::Identifier ("PresetEntry"));
    entry.setTags ({ "#drums", "#Lo-Fi" });

    struct Case { const char* text; bool has; };
    // The "#" is part of the match, so "drums" fails where "#DR" succeeds. Empty text matches
    // nothing, and neither does text longer than the tag.
    const Case cases[] = { { "", false }, { "#DR", true }, { "drums", false }, { "#lo-fi", true }, { "#drumsx", false } };
    for (const auto& c : cases)
        EXPECT_EQ (entry.hasTag (c.text), c.has) << c.text;

    struct TextCase { const char* text; const char* stored; };
    // Typed text is split at spaces, tabs and each "#", so "#funk#soul" gives two tags. A lone "#"
    // gives none here, although setTags keeps one.
    const TextCase texts[] = {
        { "#funk #soul", "#funk #soul" },
        { "funk  soul\tfunk", "#funk #soul" },
        { "#funk#soul", "#funk #soul" },
        { "  #  ", "" },
    };
    // The same entry serves every row, so each expected list also shows that the call replaces the
    // earlier tags and does not add to them.
    for (const auto& t : texts)
    {
        entry.setTagListFromText (t.text);
        EXPECT_EQ (entry.getTree()["tagList"].toString(), t.stored) << t.text;
    }
}

//==================================================================================================
TEST_F (MediaEntryTest, CoverLookupPrefersPublicImagesThenUsersThenTheDefault)
{
    // The order matters below: index 0 is the public images folder, searched first, and index 1 is
    // the user's.
    const auto folders = Pathfinder::getImagesFolders();
    ASSERT_EQ (folders.size(), 2);
    const juce::String name ("Cover_0123456789abcdef0123456789abcdef.png");

    // The folder is made first because the stream cannot open a file in a missing one. The stream
    // closes when the lambda returns, so the image is complete on disk before any lookup.
    const auto makeImage = [] (const juce::File& file, juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, 4, 4, true);
        image.clear (image.getBounds(), colour);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (image, out);
    };

    // Two folders down, so it is found only if the search goes into subfolders.
    const auto publicCover = folders[0].getChildFile ("deep/er/" + name);
    const auto userCover = folders[1].getChildFile (name);
    makeImage (userCover, juce::Colours::red);

    PresetEntry preset (KiruMode::Lead);
    preset.setUuid (presetUuid);
    // Only the part after the last backslash is kept, also on platforms where a backslash does not
    // separate folders.
    preset.setCoverImageFromFile ("C:\\Users\\someone\\Pictures\\" + name);
    EXPECT_EQ (preset.getCoverImageRef(), name);
    EXPECT_EQ (preset.getCoverImageFile(), userCover.getFullPathName());

    // The user's image is still there, so this checks precedence, and that the earlier lookup's
    // answer is not held on to.
    makeImage (publicCover, juce::Colours::blue);
    EXPECT_EQ (preset.getCoverImageFile(), publicCover.getFullPathName());
    EXPECT_EQ (preset.getCoverImage().getPixelAt (1, 1), juce::Colours::blue);

    preset.setCoverImageRef ("cover_0123456789abcdef0123456789abcdef.png");   // names compare with case
    EXPECT_TRUE (preset.getCoverImageFile().isEmpty());
    const auto fallback = preset.getCoverImage();
    ASSERT_TRUE (fallback.isValid());
    EXPECT_EQ (fallback.getBounds(), MediaEntry::getDefaultCoverImage().getBounds());
    // The images made above are 4 by 4, so this width cannot belong to one of them.
    EXPECT_GE (fallback.getWidth(), 256);

    PresetEntry foreign (juce::ValueTree ("SongEntry"));
    // A bare tree has no cover child to read, and the lookup must cope with that.
    EXPECT_TRUE (MediaEntry (juce::ValueTree ("SongEntry")).getCoverImageFile().isEmpty());
}

TEST_F (MediaEntryTest, AMalformedCoverShowsTheDefaultCoverAndIsLoggedOnceWithItsReason)
{
    test::ScopedLogCapture logs;
    const auto images = Pathfinder::getImagesFolders()[1];
    const auto defaultBounds = MediaEntry::getDefaultCoverImage().getBounds();
    int n = 0;

    for (const auto& c : test::images::malformed())
    {
        SCOPED_TRACE (c.name);
        // Each malformed image gets a file name of its own, such as "Bad1_...", so that logging
        // once per image cannot hide the next one's message.
        const auto name = "Bad" + juce::String (++n) + "_0123456789abcdef0123456789abcdef.png";
        const auto file = images.getChildFile (name);
        test::images::write (file, c.bytes);

        PresetEntry preset (KiruMode::Lead);
        preset.setUuid (presetUuid);
        preset.setCoverImageRef (name);

        // Asking three times, as repeated drawing would, gives the log count below something to
        // catch.
        for (int shown = 0; shown < 3; ++shown)
        {
            const auto cover = preset.getCoverImage();
            ASSERT_TRUE (cover.isValid());
            EXPECT_EQ (cover.getBounds(), defaultBounds);
        }

        EXPECT_EQ (logs.count ("(MediaEntry) -> Cannot show the image \"" + file.getFullPathName() + "\": " + c.reason), 1)
            << logs.lines().joinIntoString ("\n");
    }
}

TEST_F (MediaEntryTest, ACoverReferenceThatIsNoFileNameShowsTheDefaultCoverAndIsLoggedOnce)
{
    // Real images at the places each reference would reach if it were taken as a path.
    const auto images = Pathfinder::getImagesFolders()[1];
    // Reached by "../outside.png" and by the absolute path, so following either reference would
    // show a real image and not the default.
    const auto outside = images.getParentDirectory().getChildFile ("outside.png");
    const auto inside = images.getChildFile ("sub/inside.png");
    for (const auto& file : { outside, inside })
    {
        juce::Image image (juce::Image::RGB, 4, 4, true);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out));
    }

    const juce::String references[] = { "../outside.png", outside.getFullPathName(), "sub/inside.png", "sub\\inside.png", "..", "." };

    test::ScopedLogCapture logs;
    PresetEntry preset (KiruMode::Lead);
    preset.setUuid (presetUuid);

    // Each reference comes round again after five others, so remembering just the latest one
    // logged would not keep the count at one.
    for (int round = 0; round < 3; ++round)
        for (const auto& reference : references)
        {
            SCOPED_TRACE (reference);
            preset.setCoverImageRef (reference);
            EXPECT_TRUE (preset.getCoverImageFile().isEmpty());
            EXPECT_EQ (preset.getCoverImage().getBounds(), MediaEntry::getDefaultCoverImage().getBounds());
        }

    for (const auto& reference : references)
        EXPECT_EQ (logs.count ("the cover image reference \"" + reference + "\" is no file name: the default cover shows"), 1) << reference;

    // A plain name is looked up as before, and logs nothing.
    preset.setCoverImageRef ("inside.png");
    // The name alone finds the image in the subfolder, the same file that was refused when
    // referred to as "sub/inside.png".
    EXPECT_EQ (preset.getCoverImageFile(), inside.getFullPathName());
    // The opening quote belongs to the search text, so the messages logged for "sub/inside.png" do
    // not count.
    EXPECT_EQ (logs.count ("\"inside.png\""), 0);
}

TEST (MediaEntryUrls, SchemesAndFiles)
{
    // Each URL belongs to at most one of the three places. Empty text and text without a scheme
    // belong to none.
    struct Case { const char* url; bool local, device, cloud; };
    const Case cases[] = {
        { "file:///tmp/a%20b.veltsong", true, false, false },
        { "kiru://A00000001/Songs/a.veltsong", false, true, false },
        { "cloud://x/y", false, false, true },
        { "", false, false, false },
        { "no-scheme", false, false, false },
    };

    for (const auto& c : cases)
    {
        MediaEntry entry (juce::Identifier ("SongEntry"));
        entry.getTree().setProperty ("url", c.url, nullptr);
        EXPECT_EQ (entry.isLocalFile(), c.local) << c.url;
        EXPECT_EQ (entry.isOnDevice(), c.device) << c.url;
        EXPECT_EQ (entry.isOnCloud(), c.cloud) << c.url;
        // The file is the empty juce::File exactly when the URL is not a local one.
        EXPECT_EQ (entry.getFile() == juce::File(), ! c.local) << c.url;
    }

    MediaEntry entry (juce::Identifier ("SongEntry"));
    // Spaces are escaped in a file URL, so this path has to come back unescaped to compare equal.
    const juce::File file ("/tmp/with space/a b.veltsong");
    entry.setUrl (file);
    EXPECT_EQ (entry.getFile(), file);
    // The query has to survive in the stored text and not be cut off with the path.
    entry.setUrl (juce::URL ("kiru://A1/Songs/x.veltsong").withParameter ("v", "2"));
    EXPECT_EQ (entry.getUrlText(), "kiru://A1/Songs/x.veltsong?v=2");
    EXPECT_EQ (MediaEntry::urlFromVar (juce::var ("kiru://A1/x")).toString (true), "kiru://A1/x");
    EXPECT_TRUE (MediaEntry::urlFromVar ({}).isEmpty());
}
