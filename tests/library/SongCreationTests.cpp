/*
 * Tests how SongManager makes a song: the name check, the default presets, the scale and key, and
 * the full path from asking about unsaved changes to handing the song to a send. Each test runs a
 * table of cases, with SCOPED_TRACE naming the row that failed. The tests that retune or create
 * songs build a new SongActionsWorld for each row, because a made song stays in the library and
 * would change what the next row finds. Questions and sends are lambdas, so a test decides whether
 * and when they answer, and counters show in which order the hooks ran.
 */
#include "SongActionsFixture.h"

#include "content/TuningEntry.h"

using namespace songactions;

using SongCreationTests = SongActionsFixture;

//==================================================================================================
// Name checks

TEST_F (SongCreationTests, NameChecksAndTheirMessages)
{
    songs.addSong (makeSong ("Factory Tune", {}));
    // The flag goes on whichever song sits at index 0, so "Factory Tune" has to be the first song
    // in the library.
    songs.getSongAt (0).setProperty ("readOnly", true, nullptr);
    songs.addSong (makeSong ("Mine", {}));

    // previous is the name the song had before. Keeping an ordinary name is no clash ("Mine" after
    // "Mine" passes), but a factory song's name fails even when it is unchanged.
    struct NameCase { const char* name; const char* previous; bool failed; const char* message; };
    const NameCase cases[] = {
        { "",             "",             true,  "Your song does not have a name. Please name your song." },
        { "Fresh",        "Old",          false, "" },
        { "Factory Tune", "Factory Tune", true,  "'Factory Tune' is a Factory Song. Please choose another name." },
        { "Factory Tune", "Mine",         true,  "'Factory Tune' is a Factory Song. Please choose another name." },
        { "Mine",         "Other",        true,  "'Mine' already exists in the library. Please choose another name." },
        { "Mine",         "Mine",         false, "" },
        { "mine",         "Other",        false, "" },     // names compare exactly
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name + juce::String (" after ") + c.previous);
        bindContext();
        const auto song = makeSong (c.name, {});
        // The rows share one library, so the count is compared around each check: a check that
        // added its song would make later rows clash.
        const auto songsBefore = songs.getNumSongs();

        const auto check = SongManager::validateSongName (context, song, c.previous);
        EXPECT_EQ (check.failed, c.failed);
        EXPECT_EQ (check.message, c.message);
        EXPECT_EQ (songs.getNumSongs(), songsBefore);
    }

    // The empty name fails even with an empty library.
    SongActionsWorld empty;
    SongManager::bindViewModel (empty.context, {}, empty.root);
    EXPECT_TRUE (SongManager::validateSongName (empty.context, empty.makeSong ({}, {}), {}).failed);
}

//==================================================================================================
// Default presets

TEST_F (SongCreationTests, DefaultPresetsAreEachPartsFactoryPresetByTheirFileNames)
{
    // One uuid serves the whole table, so each expected file name can be written as name,
    // underscore, uuid and extension.
    const auto uuid = juce::Uuid().toString();
    struct UrlCase { KiruMode::ModeId mode; juce::String name, url, fileName; };
    // The three URLs differ in form: juce::URL escapes the space in "Studio Kit", the second has
    // backslashes as separators, and the third has its own scheme and a plain space. Each must
    // still give the bare file name with its space.
    const UrlCase cases[] = {
        { KiruMode::Drums,  "Studio Kit", juce::URL (juce::File ("/lib/Presets/Drum/Studio Kit_" + uuid + ".veltpreset")).toString (true), "Studio Kit_" + uuid + ".veltpreset" },
        { KiruMode::Bass,   "Round Bass", "file:///C:\\Presets\\Bass\\Round Bass_" + uuid + ".veltpreset",                              "Round Bass_" + uuid + ".veltpreset" },
        { KiruMode::Chords, "Soft Keys",  "kiru://0123456789/Presets/Chord/Soft Keys_" + uuid + ".veltpreset",                             "Soft Keys_" + uuid + ".veltpreset" },
    };

    addPreset (KiruMode::Drums, "Studio Kit Deluxe");       // a near name is not taken
    addPreset (KiruMode::Bass, "Soft Keys");                // nor another part's name
    for (const auto& c : cases)
        addPreset (c.mode, c.name, c.url);
    addPreset (KiruMode::Chords, "Soft Keys", "kiru://other/Second_" + uuid + ".veltpreset");    // the first one wins
    addPreset (KiruMode::Lead, "Lead Only");                // no "Clear Lead" for Lead

    bindContext();
    SongEntry song;
    // A ValueTree refers to shared data, so what is written through this handle can be read back
    // through song.
    SongManager::setDefaultPresets (context, song.getTree());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (KiruMode::getName (c.mode));
        EXPECT_EQ (song.getPresetRef (c.mode).getName(), c.name);
        EXPECT_EQ (song.getPresetFileName (c.mode), c.fileName);
    }

    // With no matching preset the part's reference reads "New Song" and its file name is empty;
    // "Lead Only" is not taken as a substitute.
    EXPECT_EQ (song.getPresetRef (KiruMode::Lead).getName(), "New Song");
    EXPECT_EQ (song.getPresetFileName (KiruMode::Lead), "");
}

//==================================================================================================
// Scale and key

TEST_F (SongCreationTests, ScaleAndKeyRetuneTheSongAndItsTonalPresets)
{
    // Notes worked out by hand: octave 2 puts a key's root at 48 + its pitch class (G is 55);
    // Gb is pitch class 6.
    struct ScaleCase { const char* name; int scale; const char* key; const char* scaleName; const char* keyName; const char* notes; };
    // Worked for the first row: the root is 48 + 6 = 54, and the natural minor steps 0, 2, 3, 5,
    // 7, 8, 10, 12 give 54 up to 66, the last note being the root an octave higher. For A the root
    // is 48 + 9 = 57. The double name "F#/Gb" is stored as "Gb".
    const ScaleCase cases[] = {
        { "natural minor",     1, "F#/Gb", "Natural Minor", "Gb", "54, 56, 57, 59, 61, 62, 64, 66" },
        { "scale 2 is major",  2, "Gb",    "Major",         "Gb", "54, 56, 58, 59, 61, 63, 65, 66" },
        { "scale 0 is major",  0, "A",     "Major",         "A",  "57, 59, 61, 62, 64, 66, 68, 69" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SongActionsWorld world;
        const auto song = world.makeSong ("Tuned", {});
        const auto lead = PresetEntry (KiruMode::Lead).getTree();
        const auto chords = PresetEntry (KiruMode::Chords).getTree();
        const auto drums = PresetEntry (KiruMode::Drums).getTree();
        auto stray = PresetEntry (KiruMode::Bass).getTree();
        // Built as a Bass preset but given another mode text, this tree stands for one whose mode
        // is not a tonal part, and it must keep its notes.
        stray.setProperty ("mode", "Mixer", nullptr);
        // The notes are taken as text before the call, since the tree handles would show any later
        // change.
        const auto drumNotes = drums.getChildWithName ("TuningEntry")["tuning"].toString();
        const auto strayNotes = stray.getChildWithName ("TuningEntry")["tuning"].toString();

        // stray sits between lead and chords on purpose: skipping it must not end the walk, or
        // chords would keep its old notes.
        SongManager::applyScaleAndKey (song, c.scale, c.key, world.tunings.getTree(), { drums, lead, stray, chords });

        const auto tuning = song.getChildWithName ("TuningEntry");
        EXPECT_EQ (tuning["name"].toString(), c.scaleName);
        EXPECT_EQ (tuning["key"].toString(), c.keyName);
        EXPECT_EQ (tuning["tuning"].toString(), c.notes);
        EXPECT_EQ (lead.getChildWithName ("TuningEntry")["tuning"].toString(), c.notes);
        EXPECT_EQ (chords.getChildWithName ("TuningEntry")["tuning"].toString(), c.notes);
        EXPECT_EQ (drums.getChildWithName ("TuningEntry")["tuning"].toString(), drumNotes);
        EXPECT_EQ (stray.getChildWithName ("TuningEntry")["tuning"].toString(), strayNotes);
    }
}

//==================================================================================================
// New songs

TEST_F (SongCreationTests, NewSongTakesTheFirstFreeNameAndAsksOnlyOverUnsavedChanges)
{
    struct NewCase { const char* name; bool modified; bool proceed; const char* expectedName; };
    // "New Song" and "New Song (1)" are both taken in each world, so the first free name is "New
    // Song (2)".
    const NewCase cases[] = {
        { "unmodified",            false, false, "New Song (2)" },
        { "modified, proceeds",    true,  true,  "New Song (2)" },
        { "modified, stays",       true,  false, "New Song (2)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SongActionsWorld world;
        world.songs.addSong (world.makeSong ("New Song", {}));
        world.songs.addSong (world.makeSong ("New Song (1)", {}));
        world.flags.setEditBufferModified (c.modified);
        world.bindContext();

        int busy = 0, done = 0, asked = 0;
        juce::String askedName;
        // Holds the send's completion callback so that the test can end the send later, after
        // looking at the state in between.
        std::function<void (const juce::Result&)> pendingSend;
        SongManager::newSong (world.context,
                              [&] (const juce::String& name, SongManager::Hook proceed)
                              {
                                  ++asked;
                                  askedName = name;
                                  // The question comes before the busy hook, so a user who stays
                                  // never sees the busy state.
                                  EXPECT_EQ (busy, 0);
                                  if (c.proceed)
                                      proceed();
                              },
                              [&] { ++busy; }, [&] { ++done; },
                              [&] (const juce::ValueTree&, std::function<void (const juce::Result&)> sent) { pendingSend = sent; });

        // A song is made when there is nothing to lose or when the question is answered with
        // proceed. In the "stays" row proceed is never called, and no song, busy call or send may
        // follow.
        const bool made = ! c.modified || c.proceed;
        EXPECT_EQ (asked, c.modified ? 1 : 0);
        if (c.modified)
        {
            EXPECT_EQ (askedName, c.expectedName);
        }
        EXPECT_EQ (busy, made ? 1 : 0);
        EXPECT_EQ (world.songs.hasSongNamed (c.expectedName), made);
        EXPECT_EQ (pendingSend != nullptr, made) << "a made song is sent";

        // Done when the send has ended.
        EXPECT_EQ (done, 0);
        // In the "stays" row this function is empty, and calling an empty std::function throws.
        if (pendingSend)
            pendingSend (juce::Result::ok());
        EXPECT_EQ (done, made ? 1 : 0);
    }
}

TEST_F (SongCreationTests, CreatingASongListsItAndHandsItToTheSend)
{
    // The send's outcome: the song stays made and listed whatever it is; only a song that
    // reached the device is taken into the edit buffer.
    struct Case { const char* what; bool withSend; bool reached; const char* failure; };
    const Case cases[] = {
        { "sent",           true,  true,  "" },
        { "send failed",    true,  false, "The song \"Fresh Idea\" is made and in the library. no device is connected" },
        { "no send given",  false, false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SongActionsWorld world;
        // Only Lead has its default preset here, so Lead gets a file name while Bass stays empty.
        const auto lead = world.addPreset (KiruMode::Lead, "Clear Lead");
        world.bindContext();
        DeviceRecorder recorder (world.linkMirror.getTree());
        // A second wrapper on the world's tree, needed because a wrapper does not hear its own
        // writes.
        SongEditBufferInterface manager;
        manager.attachExisting (world.root);
        int metaDataRequests = 0, done = 0;
        manager.onLoadMetaDataRequested = [&] { ++metaDataRequests; };
        manager.setListening (true);
        world.context.onDone = [&] { ++done; };

        // Starts as an invalid tree and stays so without a send, which makes the comparison with
        // the made song false in that row.
        juce::ValueTree given;
        SongManager::SongSend send;
        if (c.withSend)
            send = [&] (const juce::ValueTree& song, std::function<void (const juce::Result&)> sent)
            {
                given = song;
                // ValueTree's == asks whether both handles refer to the same node, so an equal
                // copy would not pass.
                EXPECT_TRUE (world.songs.findByName ("Fresh Idea") == song) << "listed before it is sent";
                EXPECT_TRUE (SongEntry (song).getFile().existsAsFile()) << "with its file written";
                EXPECT_EQ (done, 0);
                // The answer comes before the send returns, so the completion runs while
                // createNewSong is still on the stack.
                sent (c.reached ? juce::Result::ok() : juce::Result::fail ("no device is connected"));
            };

        SongManager::createNewSong (world.context, "Fresh Idea", send);

        const auto song = world.songs.findByName ("Fresh Idea");
        // ASSERT leaves the whole test, not just this row, as the checks below need a valid song.
        ASSERT_TRUE (song.isValid());
        EXPECT_EQ (world.songs.getNumSongs(), 1);
        EXPECT_EQ (given == song, c.withSend);
        const SongEntry entry (song);
        EXPECT_FALSE (entry.getUuid().isNull());
        EXPECT_FLOAT_EQ (entry.getTempo(), 120.0f);
        EXPECT_EQ (entry.getPresetFileName (KiruMode::Lead), fileNameOf (PresetEntry (lead)));
        EXPECT_EQ (entry.getPresetFileName (KiruMode::Bass), "");
        EXPECT_EQ (entry.getTuningEntry()["name"].toString(), "Major");
        EXPECT_EQ (entry.getTuningEntry()["key"].toString(), "G");

        // The device is asked nothing here: what it gets is the send's.
        expectSequence (recorder.heard, {});
        EXPECT_FALSE (world.context.awaitingSongLoad);
        // Done is reported exactly once in every row, also when the send fails or none is given.
        EXPECT_EQ (done, 1);
        EXPECT_EQ (world.context.failure, c.failure);
        EXPECT_EQ (metaDataRequests, c.reached ? 1 : 0);
        EXPECT_EQ (world.flags.isLoadedOrSavedSinceConnect(), c.reached);
    }
}
