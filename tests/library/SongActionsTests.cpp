/*
 * Checks what SongManager writes to the device tree and how its pending work ends, with the tests
 * themselves playing the device, the link and the edit buffer. For loads and sends, a recorder
 * captures the writes and their exact order is compared. For work that waits, a test binds a
 * context, starts a pull, load or save, then triggers the completion, answers the save or drops
 * the link, and looks at the awaiting flags, the hooks and the quit state. A save waits twice: for
 * the device's pull to complete, then for the edit buffer's answer, after which onDone arrives as
 * a posted message.
 */
#include "SongActionsFixture.h"

#include "support/TestHelpers.h"

using namespace songactions;

namespace
{
    using Lines = std::vector<std::string>;

    // The lines heard when one mode gets its preset: the name first, then delay, reverb and
    // volume. For Bass that is "Bass A", 50, 100 and 200. Without withDelay the delay argument is
    // ignored, as for Drums, where no delay is expected.
    Lines modePresetLines (const std::string& mode, const std::string& presetName, bool withDelay,
                           const std::string& delay, const std::string& reverb)
    {
        Lines lines { "modePresetName[" + mode + "].name=" + presetName };
        if (withDelay)
            lines.push_back ("ModeSettings[" + mode + "].delay=" + delay);
        lines.push_back ("ModeSettings[" + mode + "].reverb=" + reverb);
        lines.push_back ("ModeSettings[" + mode + "].volume=200");
        return lines;
    }

    // Flattens the groups in order. An empty group adds nothing, so a step that is heard on one
    // load only can stand in the list as a conditional.
    Lines join (std::initializer_list<Lines> parts)
    {
        Lines all;
        for (const auto& part : parts)
            all.insert (all.end(), part.begin(), part.end());
        return all;
    }
}

using SongActionsTests = SongActionsFixture;

//==================================================================================================
// Loading a library song

TEST_F (SongActionsTests, LoadingASongSendsSlotInfoAndPresetsInOrder)
{
    // Without this, a mix value that happened to equal the stored one would leave no line and the
    // full sequence below would not match.
    makeModeSettingsStale();
    const auto kit = addPreset (KiruMode::Drums, "Kit A");
    const auto bass = addPreset (KiruMode::Bass, "Bass A");
    const auto lead = addPreset (KiruMode::Lead, "Lead A");
    const auto song = makeSong ("My Song", juce::URL (juce::File ("/library/Songs/My Song_0123.veltsong")).toString (true));
    pointPartAt (song, KiruMode::Drums, fileNameOf (PresetEntry (kit)));
    pointPartAt (song, KiruMode::Bass, fileNameOf (PresetEntry (bass)));
    pointPartAt (song, KiruMode::Chords, "Gone_" + juce::Uuid().toString() + ".veltpreset");   // not in the library
    pointPartAt (song, KiruMode::Lead, fileNameOf (PresetEntry (lead)));

    // The first load on a fresh device tree, which has never held the slot properties, then a
    // second one, which finds them at 0 already: each time one assign and one select.
    for (int load = 1; load <= 2; ++load)
    {
        SCOPED_TRACE (load);
        // On the second load the property is already 0, and a plain write of 0 would be silent.
        // The assign and select lines expected both times therefore depend on a notification that
        // is sent even for an unchanged value.
        ASSERT_EQ (linkMirror.getTree().hasProperty ("AssignSongToSlotProperty"), load == 2);
        // A new recorder for each load starts with an empty list, so the second comparison does
        // not see lines of the first.
        DeviceRecorder recorder (linkMirror.getTree());
        SongManager::loadSongOnDevice (song, root);

        // The slot holds the percent-encoded file name, so the blank in "My Song" becomes "%20".
        // The second load writes the same name and is silent.
        const Lines slot = load == 1 ? Lines { "LoadedSong.SongFilenameProperty=My%20Song_0123.veltsong" } : Lines {};
        // The first load ends with the Drums entry holding the invalid patch's CRC, put there by
        // the missing Chords preset. The second load writes the CRC of Kit A back and then the
        // invalid one again, which makes two changes, while Bass and Lead repeat what is stored.
        const Lines presetsOnce = load == 1
            ? join ({ { "presetCrcs=*" }, modePresetLines ("Drums", "Kit A", false, "", "255"),
                      { "presetCrcs=*" }, modePresetLines ("Bass", "Bass A", true, "50", "100"),
                      // The missing preset: an invalid patch (the Drums entry's CRC) and an empty name.
                      { "presetCrcs=*" }, modePresetLines ("Chords", "", true, "50", "100"),
                      { "presetCrcs=*" }, modePresetLines ("Lead", "Lead A", true, "100", "129") })
            // Unchanged presets are not heard again; the Drums entry goes back and forth.
            : Lines { "presetCrcs=*", "presetCrcs=*" };

        // Plain writes of unchanged values are not heard again.
        const Lines info = load == 1 ? Lines { "songName=My Song", "tempo=98.5", "scale=1", "rootNote=2" } : Lines {};

        // The completion comes last, after the presets, so that whoever waits for it finds the
        // load's writes done. Its property is flipped and not set: 1 after the first load, 0 after
        // the second, so each load makes a change that can be heard.
        expectSequence (recorder.heard, join ({ slot,
                                                { "AssignSongToSlotProperty=0", "SetSelectedSongSlotProperty=0" },
                                                info,
                                                presetsOnce,
                                                { "queueLoadSongComplete=" + std::string (load == 1 ? "1" : "0") } }));
        // The counters run on over both loads, so they must read 1 and then 2. A lost or doubled
        // notification would break the match.
        EXPECT_EQ (assignsHeard, load);
        EXPECT_EQ (selectsHeard, load);
    }

    // The lines show what was written; this shows what remains. The "stale" name of Chords has to
    // be replaced by an empty one even though its preset was not found.
    EXPECT_EQ (linkMirror.getModePresetName (KiruMode::Lead), "Lead A");
    EXPECT_EQ (linkMirror.getModePresetName (KiruMode::Chords), "");
}

TEST_F (SongActionsTests, LoadingADeviceOnlySongSendsItsNameOnlyAndReadsBackWhatTheDevicePlays)
{
    makeModeSettingsStale();
    // 77 differs from the 98.5 that makeSong sets, so a tempo sent by mistake would show up in the
    // recording and in the check at the end.
    linkMirror.setTempo (77.0f);
    const auto song = makeSong ("Pocket", "kiru://0123456789/Songs/Pocket_" + juce::Uuid().toString() + ".veltsong");
    DeviceRecorder recorder (linkMirror.getTree());

    SongManager::loadSongOnDevice (song, root);

    // No preset is named after the song and no mix reset: the device plays its own song's
    // presets, which the pull after the load reads back.
    expectSequence (recorder.heard, { "LoadedSong.SongFilenameProperty=*", "AssignSongToSlotProperty=0",
                                      "SetSelectedSongSlotProperty=0", "songName=Pocket", "queueLoadSongComplete=1",
                                      "deviceUiLock=1", "requestSongData=1", "deviceUiLock=0", "queueSongPullComplete=1" });
    // The uuid in the file name is random, hence the wildcard above; this pins down the part that
    // is known.
    EXPECT_TRUE (recorder.heard[0].find ("=Pocket_") != std::string::npos);
    EXPECT_FLOAT_EQ (linkMirror.getTempo(), 77.0f);
    KiruMode::forEachPlayMode ([this] (KiruMode::ModeId mode)
    {
        EXPECT_EQ (linkMirror.getModePresetName (mode), "stale") << KiruMode::getName (mode);
        EXPECT_EQ ((int) linkMirror.getVolume (mode), 7) << KiruMode::getName (mode);
    });
}

TEST_F (SongActionsTests, TheSlotTakesTheNameTheSongsFileHasOnTheDevice)
{
    // The accented names are given as raw UTF-8 bytes, so they have to be read through
    // CharPointer_UTF8 and not as plain ASCII text.
    const auto utf8 = [] (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); };
    const auto local = [] (const juce::String& name) { return juce::URL (juce::File ("/library/Songs/" + name)).toString (true); };

    struct Case { const char* what; juce::String url; juce::String slot; };
    // Encoding works on UTF-8 bytes: the two bytes c3 a9 become "%C3%A9", and the brackets become
    // "%28" and "%29". The device's own name is encoded already and must not be encoded twice, so
    // "Late%20Night" does not turn into "Late%2520Night".
    const Case cases[] = {
        { "plain",           local ("Groove_01.veltsong"),                  "Groove_01.veltsong" },
        { "blanks",          local ("Late Night (2)_01.veltsong"),          "Late%20Night%20%282%29_01.veltsong" },
        { "accents",         local (utf8 ("Caf\xc3\xa9 R\xc3\xaave_01.veltsong")), "Caf%C3%A9%20R%C3%AAve_01.veltsong" },
        { "only on device",  "kiru://0123456789/Songs/Late%20Night_01.veltsong", "Late%20Night_01.veltsong" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The song is called "Song" in each case, a name none of the expected slots contains, so
        // the slot name has to come from the url.
        SongManager::loadSongOnDevice (makeSong ("Song", c.url), root);
        EXPECT_EQ (linkMirror.getLoadedSongs().getSlotFileName (0), c.slot);
    }
}

TEST_F (SongActionsTests, SongInfoOfKeysAndScales)
{
    struct InfoCase { const char* tuningName; const char* key; int scale; int rootNote; };
    // The root note counts semitones up from C, so Bb is 10, F#/Gb is 6 and B is 11. The scale is
    // 0 for the major tunings and 1 for the minor ones. An unknown key gives -1 and not an error.
    // The root note differs in every row, so a value left by the row before cannot pass for the
    // new one.
    const InfoCase cases[] = {
        { "Major",            "C",     0, 0 },
        { "Natural Minor",    "Bb",    1, 10 },
        { "Minor Pentatonic", "F#/Gb", 1, 6 },
        { "Major Pentatonic", "B",     0, 11 },
        { "Major",            "H",     0, -1 },    // no key of that name
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tuningName) + " " + c.key);
        const auto song = makeSong ("Keys", {});
        // The handle returned here refers to the song's own child, so the chained writes change
        // the song itself.
        song.getChildWithName ("TuningEntry").setProperty ("name", c.tuningName, nullptr).setProperty ("key", c.key, nullptr);

        // A second wrapper on the same tree, as a caller would hold. What is sent through it is
        // read back through linkMirror, and attachExisting relies on the device tree that the
        // world has already created.
        KiruDeviceProperties device;
        device.attachExisting (root);
        SongManager::sendSongInfo (device, SongEntry (song));

        EXPECT_EQ (linkMirror.getScale(), c.scale);
        EXPECT_EQ (linkMirror.getRootNote(), c.rootNote);
    }
}

//==================================================================================================
// Sending the whole song

TEST_F (SongActionsTests, SendWholeSongTakesItsEightStepsInOrder)
{
    // The lock is written with forced notification: heard once whether it was missing, off or on.
    struct LockCase { const char* name; juce::var lockBefore; };
    const LockCase cases[] = { { "lock missing", {} }, { "lock off", false }, { "lock on", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto device = linkMirror.getTree();
        // A void value stands for a missing property, which is a different starting state from one
        // that is there and false.
        if (c.lockBefore.isVoid())
            device.removeProperty ("deviceUiLock", nullptr);
        else
            device.setProperty ("deviceUiLock", c.lockBefore, nullptr);

        // All cases share one device tree, which still holds the values sent by the case before.
        // Resetting them to "Before", 60, 0 and 0 makes each write of "Whole", 98.5, 1 and 2 a
        // change that is heard.
        for (auto [id, value] : { std::pair { "songName", juce::var ("Before") }, { "tempo", juce::var (60.0) },
                                  { "scale", juce::var (0) }, { "rootNote", juce::var (0) } })
            device.setProperty (id, value, nullptr);

        const auto song = makeSong ("Whole", {});
        // These properties are triggers that are flipped, so the expected value is the opposite of
        // the present one and has to be read before sending. A missing property counts as false
        // and is expected as 1; the next case then finds it true and expects 0.
        const auto erase = ! (bool) device["eraseSong"], looper = ! (bool) device["requestLooperCrcs"];
        const auto reload = ! (bool) device["triggerReloadSynthPart"], queue = ! (bool) device["queueLoadSongComplete"];
        const auto text = [] (bool value) { return std::string (value ? "1" : "0"); };

        DeviceRecorder recorder (device);
        SongManager::sendWholeSong (song, root);

        // The erase comes before the new song info, so it cannot take that info with it. The lock
        // spans everything from the erase to the part reload and is released before the completion
        // is queued.
        expectSequence (recorder.heard, { "deviceUiLock=1", "eraseSong=" + text (erase),
                                          "songName=Whole", "tempo=98.5", "scale=1", "rootNote=2",
                                          "requestLooperCrcs=" + text (looper), "triggerReloadSynthPart=" + text (reload),
                                          "deviceUiLock=0", "queueLoadSongComplete=" + text (queue) });
    }
}

TEST_F (SongActionsTests, SendingASongWaitsForTheLoadToComplete)
{
    // Sending returns at once; the end is reported through the context, which has to be bound to
    // hear the completion.
    bindContext();
    int done = 0, metaDataRequests = 0;
    context.onDone = [&] { ++done; };
    // This second wrapper on the same flags plays the edit buffer's owner. It has to be listening
    // before the send, or it would miss the request for meta data.
    SongEditBufferInterface manager;
    manager.attachExisting (root);
    manager.onLoadMetaDataRequested = [&] { ++metaDataRequests; };
    manager.setListening (true);

    SongManager::sendSongToDevice (context, makeSong ("Sent", {}));

    // These hold as soon as the send returns: the song counts as loaded and its meta data is asked
    // for once, without waiting for the device. Only onDone waits.
    EXPECT_TRUE (context.awaitingSongLoad);
    EXPECT_EQ (metaDataRequests, 1);
    EXPECT_TRUE (flags.isLoadedOrSavedSinceConnect());
    EXPECT_EQ (done, 0);

    // The link's mirror stands in for the device reporting that its load is complete. The flag
    // drops and onDone runs within this call.
    linkMirror.triggerLoadSongComplete();
    EXPECT_FALSE (context.awaitingSongLoad);
    EXPECT_EQ (done, 1);

    linkMirror.triggerLoadSongComplete();   // none pending
    EXPECT_EQ (done, 1);
}

//==================================================================================================
// Saving the device's song

namespace
{
    // What one save did: how often each hook ran, plus the ok and cancel hooks, kept so that the
    // test can answer after the question has been asked, as a user would.
    struct SaveRun
    {
        int busy = 0, done = 0, asked = 0, saveRequests = 0;
        juce::String askedName;
        SongManager::Hook ok, cancel;
    };
}

TEST_F (SongActionsTests, SavingPullsFirstAndAsksBeforeOverwritingOnlyOnce)
{
    // The identity the save goes under: the edit song's own, its namesake's, or a new one.
    enum class Identity { own, namesake, fresh };
    // The first fields set the scene: whether the library has another "Jam", whether the song was
    // loaded or saved since the connect, and what the requester and the user answer. The fields
    // asked, pulls and identity are the expected outcome.
    struct SaveCase
    {
        const char* name;
        bool nameInLibrary, loadedOrSaved, requesterSays;
        int answer;         // 0 none, 1 ok, 2 cancel
        bool asked, pulls;
        bool namesakeReadOnly = false;
        Identity identity = Identity::own;
        const char* namesakeUrl = "file:///library/Songs/Jam_0123.veltsong";
        // The library song of the edit song's uuid, when it names another song than the device's:
        // the device plays another song since.
        const char* ownNamedInLibrary = nullptr;
    };
    const char* onDevice = "kiru://0123456789/Songs/Jam_0123.veltsong";
    const char* library = "file:///library/Songs/Jam_0123.veltsong";
    // Two examples: in "known name, first save, ok" the library has a Jam and nothing was loaded
    // yet, so the question comes, ok starts the pull and the edit song takes the namesake's uuid.
    // In "read-only namesake, ok" the pull runs too, but the edit song keeps its own uuid, so the
    // read-only song is not replaced. With "Old Tune" in play, even a cancel leaves the edit song
    // with a fresh uuid.
    const SaveCase cases[] = {
        { "new name",                      false, false, true,  0, false, true },
        { "known name, first save, ok",    true,  false, true,  1, true,  true,  false, Identity::namesake },
        { "known name, first save, cancel", true, false, true,  2, true,  false },
        { "known name after a save",       true,  true,  true,  0, false, true,  false, Identity::namesake },
        { "requester declines",            false, false, false, 0, false, false },
        { "read-only namesake, ok",        true,  false, true,  1, true,  true,  true,  Identity::own },
        // Only a file of the library's is written over: the device's own copy is asked nothing
        // and gives the save its identity.
        { "namesake only on the device",   true,  false, true,  0, false, true,  false, Identity::namesake, onDevice },
        { "namesake of no file",           true,  false, true,  0, false, true,  false, Identity::own, "" },
        // The device plays another song than the one of the edit song's identity: that song is
        // never written over.
        { "another song now, new name",    false, false, true,  0, false, true,  false, Identity::fresh,    library, "Old Tune" },
        { "another song now, loaded",      true,  true,  true,  0, false, true,  false, Identity::namesake, library, "Old Tune" },
        { "another song now, asked, ok",   true,  false, true,  1, true,  true,  false, Identity::namesake, library, "Old Tune" },
        { "another song now, asked, cancel", true, false, true, 2, true,  false, false, Identity::fresh,    library, "Old Tune" },
        { "another song now, read-only",   true,  false, true,  1, true,  true,  true,  Identity::fresh,    library, "Old Tune" },
        { "another song now, on the device", true, false, true, 0, false, true,  false, Identity::namesake, onDevice, "Old Tune" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A world for each case, so that library songs, flags and pending work of one case cannot
        // reach the next.
        SongActionsWorld world;
        world.bindContext();
        auto& ctx = world.context;

        SongEntry editSong;
        // The edit song is added under the root after binding, so binding does not depend on it
        // being there.
        editSong.setName ("Jam");
        world.root.appendChild (editSong.getTree(), nullptr);

        // Taken now because the save may give the edit song another uuid.
        const auto ownUuid = editSong.getUuid();
        juce::ValueTree namesake;
        if (c.nameInLibrary)
        {
            namesake = world.makeSong ("Jam", c.namesakeUrl);
            SongEntry (namesake).setReadOnly (c.namesakeReadOnly);
            world.songs.addSong (namesake);
        }
        juce::ValueTree stale;
        if (c.ownNamedInLibrary != nullptr)
        {
            // This library song shares the edit song's uuid but not its name. Saving under that
            // uuid would replace Old Tune with Jam.
            stale = world.makeSong (c.ownNamedInLibrary, "file:///library/Songs/Old Tune_0456.veltsong");
            SongEntry (stale).setUuid (ownUuid);
            world.songs.addSong (stale);
        }

        world.flags.setLoadedOrSavedSinceConnect (c.loadedOrSaved);

        SaveRun run;
        SongEditBufferInterface manager;
        manager.attachExisting (world.root);
        manager.onSaveRequested = [&] { ++run.saveRequests; };
        manager.setListening (true);
        DeviceRecorder recorder (world.linkMirror.getTree());

        // The requester gets a continuation, which it may call later; here it calls it at once
        // with the case's answer. The question's hooks are only stored, so the state while the
        // question is open can be checked below.
        SongManager::makeSongCallbacks (ctx,
                                        [&] (std::function<void (bool)> go) { go (c.requesterSays); },
                                        [&] { ++run.busy; },
                                        [&] (const juce::String& name, SongManager::Hook ok, SongManager::Hook cancel)
                                        {
                                            ++run.asked;
                                            run.askedName = name;
                                            run.ok = ok;
                                            run.cancel = cancel;
                                        },
                                        [&] { ++run.done; });

        EXPECT_EQ (run.asked, c.asked ? 1 : 0);
        if (c.asked)
        {
            EXPECT_EQ (run.askedName, "Jam");
            // No busy state before the user has answered: the pull starts from the ok hook, not
            // from the question.
            EXPECT_EQ (run.busy, 0);
            (c.answer == 1 ? run.ok : run.cancel)();
        }

        // Overwriting sends the save over the namesake: the edit song takes its uuid.
        if (c.identity == Identity::fresh)
        {
            // Fresh means neither the edit song's old uuid nor one that any library song has, so
            // that no library entry is hit.
            EXPECT_FALSE (editSong.getUuid() == ownUuid || world.songs.containsUuid (editSong.getUuid()));
        }
        else
        {
            EXPECT_EQ (editSong.getUuid(), c.identity == Identity::namesake ? SongEntry (namesake).getUuid() : ownUuid);
        }
        if (stale.isValid())
        {
            EXPECT_EQ (SongEntry (stale).getName(), c.ownNamedInLibrary) << "the other song stays as it was";
        }

        EXPECT_EQ (run.busy, c.pulls ? 1 : 0);
        EXPECT_EQ (ctx.awaitingSongPull, c.pulls);
        if (c.pulls)
        {
            // The world is new, so the triggers go from unset to 1. The completion is queued after
            // the request, behind the unlock, and so marks the end of the pull.
            expectSequence (recorder.heard, { "deviceUiLock=1", "requestSongData=1", "deviceUiLock=0", "queueSongPullComplete=1" });
        }
        else
        {
            // A declined or cancelled save must not write anything to the device tree.
            EXPECT_TRUE (recorder.heard.empty());
        }
        // The flag goes up once the save goes ahead, before any data has arrived. Otherwise it
        // keeps its earlier value, so after a cancelled first save the question would come again.
        EXPECT_EQ (world.flags.isLoadedOrSavedSinceConnect(), c.pulls || c.loadedOrSaved);

        // Nothing is saved until the device reports the pull complete, and nothing is done until
        // the edit buffer has answered the save and every holder of the flags has heard it.
        EXPECT_EQ (run.saveRequests, 0);
        // Triggered in the cases without a pull as well, where it must start no save.
        world.linkMirror.triggerSongPullComplete();
        EXPECT_EQ (run.saveRequests, c.pulls ? 1 : 0);
        EXPECT_FALSE (ctx.awaitingSongPull);
        EXPECT_EQ (ctx.awaitingSongSave, c.pulls);
        // Running the posted messages shows that onDone is really waiting for the answer and is
        // not just queued behind other messages.
        ASSERT_TRUE (test::handlePostedMessages());
        EXPECT_EQ (run.done, 0);
        // A failed save on purpose: onDone means that the save has ended, not that it worked. The
        // reason is left in the context's failure text.
        const juce::String answer ("The song \"Jam\" was not saved: the disk is full");
        if (c.pulls)
            manager.answerSave (answer);
        EXPECT_EQ (run.done, 0) << "not while the answer is still being heard";
        ASSERT_TRUE (test::handlePostedMessages());
        EXPECT_EQ (run.done, c.pulls ? 1 : 0);
        EXPECT_FALSE (ctx.awaitingSongSave);
        EXPECT_EQ (ctx.failure, c.pulls ? answer : juce::String());

        // A later completion from any cause runs nothing more.
        world.linkMirror.triggerSongPullComplete();
        EXPECT_EQ (run.saveRequests, c.pulls ? 1 : 0);
    }
}

TEST_F (SongActionsTests, ALaterSaveReplacesThePendingAction)
{
    bindContext();
    int first = 0, second = 0;
    // The context keeps one pending action. The second call overwrites the first action instead of
    // queueing behind it, so a single completion runs the second alone.
    SongManager::pullSongThen (context, [&] { ++first; });
    SongManager::pullSongThen (context, [&] { ++second; });

    linkMirror.triggerSongPullComplete();
    EXPECT_EQ (first, 0);
    EXPECT_EQ (second, 1);
}

//==================================================================================================
// A pull or load the device never completes

TEST_F (SongActionsTests, ADisconnectGivesUpThePendingPullOrLoad)
{
    struct PendingCase { const char* name; bool pull; ConnectionStatus after; };
    // DFU mode counts as a loss too: the device is still there in a sense, but the pull can no
    // longer complete, so any state other than connected has to end the wait.
    const PendingCase cases[] = {
        { "pull, disconnected",  true,  ConnectionStatus::notConnected },
        { "load, disconnected",  false, ConnectionStatus::notConnected },
        { "pull, to DFU",        true,  ConnectionStatus::dfuMode },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SongActionsWorld world;
        world.bindContext();
        auto& ctx = world.context;
        int done = 0, pulled = 0;
        ctx.onDone = [&] { ++done; };

        if (c.pull)
            SongManager::pullSongThen (ctx, [&] { ++pulled; });
        else
            SongManager::sendSongToDevice (ctx, world.makeSong ("Lost", {}));

        // While it is pending a quit request is held back.
        world.runtime.setPreferredQuitState (RuntimeRootProperties::quitNow);
        // The context answers the request within this call by changing the preference to holdQuit,
        // so it can be checked on the next line.
        world.runtime.toggleSystemRequestedQuit();
        EXPECT_EQ (world.runtime.getPreferredQuitState(), RuntimeRootProperties::holdQuit);

        test::ScopedLogCapture log;
        CommProperties link;
        link.attachExisting (world.root);
        link.setConnectedStatus (c.after, false);

        EXPECT_FALSE (ctx.awaitingSongPull);
        EXPECT_FALSE (ctx.awaitingSongLoad);
        // The action is cleared and not just skipped. It would otherwise keep its captures alive
        // and could run on a late completion.
        EXPECT_FALSE ((bool) ctx.onSongPulled);
        // onDone runs although the work failed, so that a busy display ends. The pulled action
        // does not run, as there is no song to act on.
        EXPECT_EQ (done, 1);
        EXPECT_TRUE (log.contains (c.pull ? "song pull completed; it is given up" : "song load completed; it is given up"))
            << log.lines().joinIntoString ("\n");

        // The held quit goes on, and a late completion runs no stale action.
        EXPECT_EQ (world.runtime.getQuitState(), RuntimeRootProperties::quitNow);
        // The preference still holds the earlier holdQuit, so it is reset by hand. A second
        // request then shows that nothing holds the quit any more.
        world.runtime.setPreferredQuitState (RuntimeRootProperties::quitNow);
        world.runtime.toggleSystemRequestedQuit();
        EXPECT_EQ (world.runtime.getPreferredQuitState(), RuntimeRootProperties::quitNow);
        // Both completions are sent in every case, so each case also covers the kind that was
        // never pending.
        world.linkMirror.triggerSongPullComplete();
        world.linkMirror.triggerLoadSongComplete();
        EXPECT_EQ (pulled, 0);
        EXPECT_EQ (done, 1);

        // A disconnect with nothing pending calls nothing.
        link.setConnectedStatus (ConnectionStatus::connected, false);
        link.setConnectedStatus (ConnectionStatus::notConnected, false);
        EXPECT_EQ (done, 1);
    }
}

TEST_F (SongActionsTests, APullOrLoadStartedWithNoDeviceIsGivenUpAtOnce)
{
    // The link queues nothing while no device is connected: the work would never complete and
    // would hold every quit.
    for (const bool pull : { true, false })
    {
        SCOPED_TRACE (pull ? "pull" : "load");
        SongActionsWorld world;
        world.bindContext();
        auto& ctx = world.context;
        CommProperties link;
        link.attachExisting (world.root);
        // The link goes down before any work starts, so the giving up below comes from starting
        // the work and not from a disconnect.
        link.setConnectedStatus (ConnectionStatus::notConnected, false);

        int done = 0, pulled = 0;
        ctx.onDone = [&] { ++done; };
        test::ScopedLogCapture log;

        if (pull)
            SongManager::pullSongThen (ctx, [&] { ++pulled; });
        else
            SongManager::sendSongToDevice (ctx, world.makeSong ("Nowhere", {}));

        // No messages are pumped before these checks: the work is given up, and onDone called,
        // before the starting call returns.
        EXPECT_FALSE (ctx.awaitingSongPull);
        EXPECT_FALSE (ctx.awaitingSongLoad);
        EXPECT_FALSE ((bool) ctx.onSongPulled);
        EXPECT_EQ (done, 1);
        EXPECT_EQ (pulled, 0);
        // The text differs from the one logged when a link is lost midway, so the log tells the
        // two causes apart.
        EXPECT_TRUE (log.contains (pull ? "No device is connected: the song pull is given up"
                                        : "No device is connected: the song load is given up"))
            << log.lines().joinIntoString ("\n");

        world.runtime.setPreferredQuitState (RuntimeRootProperties::quitNow);
        world.runtime.toggleSystemRequestedQuit();
        EXPECT_EQ (world.runtime.getPreferredQuitState(), RuntimeRootProperties::quitNow);
    }
}

TEST_F (SongActionsTests, AQuitIsHeldOnlyWhileSomethingIsPending)
{
    // Bound twice, as a holder that rebinds: still one hold, answering the one request.
    bindContext();
    // If the second binding added a listener instead of replacing the first, one request would be
    // answered twice.
    bindContext();
    int otherHeard = 0;
    // Another listener on the same run-time tree. It must hear both requests, held or not, so the
    // hold must not cut others off.
    RuntimeRootProperties view;
    view.attachExisting (runtime.getTree());
    view.onSystemRequestedQuit = [&] { ++otherHeard; };
    view.setListening (true);

    // With nothing pending the context leaves the preference alone, and the quitNow set by the
    // world stands.
    runtime.toggleSystemRequestedQuit();
    EXPECT_EQ (runtime.getPreferredQuitState(), RuntimeRootProperties::quitNow);

    // An empty action is allowed: the pull still counts as pending and holds the quit.
    SongManager::pullSongThen (context, {});
    runtime.toggleSystemRequestedQuit();
    EXPECT_EQ (runtime.getPreferredQuitState(), RuntimeRootProperties::holdQuit);
    EXPECT_EQ (otherHeard, 2);

    // The held quit goes on once the pull has completed: the program does not stay up.
    EXPECT_EQ (runtime.getQuitState(), RuntimeRootProperties::holdQuit);
    // The preference is only an answer to a request; the quit state is the decision. Completing
    // the pull moves the decision to quitNow by itself, without a second request.
    linkMirror.triggerSongPullComplete();
    EXPECT_EQ (runtime.getQuitState(), RuntimeRootProperties::quitNow);
    runtime.setPreferredQuitState (RuntimeRootProperties::quitNow);
    runtime.toggleSystemRequestedQuit();
    EXPECT_EQ (runtime.getPreferredQuitState(), RuntimeRootProperties::quitNow);
}

TEST_F (SongActionsTests, AQuitWaitsForTheSavesAnswerWhichNeedsNoDevice)
{
    // Asked during the pull, a quit waits for the pull, then for the save it leads to; a device
    // that goes meanwhile does not give up a save, which needs none.
    struct Case { const char* name; bool contextGoesFirst; };
    const Case cases[] = { { "answered", false }, { "the holder goes before the answer is heard", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Held by pointer so that one case can destroy the whole world, context included, while an
        // answer is still on its way.
        auto world = std::make_unique<SongActionsWorld>();
        world->bindContext();
        auto& ctx = world->context;
        auto& runtimeRoot = world->runtime;
        int done = 0;

        // Plays the edit buffer's owner, which answers the save. It lives outside the world and so
        // outlasts it in the second case.
        SongEditBufferInterface manager;
        manager.attachExisting (world->root);
        manager.setListening (true);

        // The busy and question hooks are empty here, so the save has to get by without them;
        // calling an empty std::function would throw.
        SongManager::makeSongCallbacks (ctx, [] (std::function<void (bool)> go) { go (true); }, {}, {}, [&] { ++done; });
        runtimeRoot.toggleSystemRequestedQuit();
        EXPECT_EQ (runtimeRoot.getPreferredQuitState(), RuntimeRootProperties::holdQuit);

        // The wait passes straight from the pull to the save inside this call, so the held quit
        // finds no gap in which nothing is pending.
        world->linkMirror.triggerSongPullComplete();
        EXPECT_TRUE (ctx.awaitingSongSave);
        CommProperties link;
        link.attachExisting (world->root);
        // The same disconnect would give up a pull or a load. The save writes data that has
        // already arrived, so it stays pending.
        link.setConnectedStatus (ConnectionStatus::notConnected, false);
        EXPECT_TRUE (ctx.awaitingSongSave);
        EXPECT_EQ (runtimeRoot.getQuitState(), RuntimeRootProperties::holdQuit) << "held while the save is written";

        // An empty answer means that the save worked, which is why the failure text is empty
        // below.
        manager.answerSave ({});
        // A tree handle shares ownership of its node, so the quit state can still be read after
        // the world and its wrappers are gone.
        const auto quitRoot = runtimeRoot.getTree();

        if (c.contextGoesFirst)
        {
            // Its posted onDone must find it gone; its going lets the quit go on.
            world.reset();
            // Gives the posted message time to arrive; if it still reached the destroyed context,
            // done would count up.
            test::pumpMessages (50);
            EXPECT_EQ (done, 0);
            // Destroying the context has to release the hold, or the program would wait for an
            // answer that no one is left to hear.
            EXPECT_EQ ((int) quitRoot[RuntimeRootProperties::Ids::quitState], RuntimeRootProperties::quitNow);
            continue;
        }

        // The answer reaches onDone through the message loop, so the test pumps until it has run
        // and does not check right away.
        EXPECT_TRUE (test::pumpMessagesUntil ("the save thread's answer", [&] { return done > 0; }));
        EXPECT_EQ (done, 1);
        EXPECT_EQ (ctx.failure, "");
        EXPECT_EQ (runtimeRoot.getQuitState(), RuntimeRootProperties::quitNow);

        // An answer nobody waits for (another holder's save) calls nothing.
        manager.answerSave ({});
        // No wait is pending, so this answer must leave done at 1; the short pump lets any wrongly
        // posted call show itself.
        test::pumpMessages (20);
        EXPECT_EQ (done, 1);
    }
}

TEST_F (SongActionsTests, BindingFindsTheRunTimeRootAboveTheRoot)
{
    bindContext();
    // Trees are equal only if they share one node, so these checks prove that the context works on
    // the world's own trees and not on copies.
    EXPECT_EQ (context.root, root);
    EXPECT_EQ (context.runtime.getTree(), runtime.getTree());
    EXPECT_EQ (context.device.getTree(), linkMirror.getTree());
    EXPECT_EQ (context.comm.getTree(), comm.getTree());
    EXPECT_EQ (context.songLibrary.getTree(), songs.getTree());
    EXPECT_EQ (context.presetLibrary.getTree(), presets.getTree());
    EXPECT_EQ (context.editBuffer.getTree(), flags.getTree());
    EXPECT_EQ (context.tuningLibrary.getTree(), tunings.getTree());
}

TEST_F (SongActionsTests, AContextStartsUnboundAndLeavesNothingBehind)
{
    {
        LibraryContext fresh;
        EXPECT_FALSE (fresh.root.isValid());
        // Every wrapper of the context is checked through its base class, so one that bound itself
        // on construction would be named in the failure.
        for (const ValueTreeWrapper* wrapper : std::initializer_list<const ValueTreeWrapper*> {
                 &fresh.runtime, &fresh.comm, &fresh.device, &fresh.songLibrary, &fresh.presetLibrary,
                 &fresh.editBuffer, &fresh.tuningLibrary })
            EXPECT_FALSE (wrapper->isBound()) << wrapper->getType().toString();
        // An unbound wrapper still knows its type, which is what the message above relies on.
        EXPECT_EQ (fresh.device.getType().toString(), "Kiru");
        EXPECT_FALSE (fresh.awaitingSongPull || fresh.awaitingSongLoad);
        EXPECT_FALSE (fresh.onSongPulled || fresh.onBusy || fresh.onDone);

        // A holder that goes away with work pending.
        SongManager::bindViewModel (fresh, {}, root);
        // FAIL returns from the enclosing function, so it needs a lambda that returns nothing. The
        // hook is set after binding, and the pull then stays pending until the scope ends.
        fresh.onDone = [] { FAIL() << "a destroyed context's hook ran"; };
        SongManager::pullSongThen (fresh, [] { FAIL() << "a destroyed context's action ran"; });
    }

    // Its callbacks went with it: nothing it installed is reached any more.
    linkMirror.triggerSongPullComplete();
    // Each source the context listened to is fired once: both completions, a quit request and a
    // disconnect. A callback left behind would touch the destroyed context or trip one of the FAIL
    // hooks.
    linkMirror.triggerLoadSongComplete();
    runtime.toggleSystemRequestedQuit();
    comm.setConnectedStatus (ConnectionStatus::notConnected, false);
    // The pull was still pending when its context went, yet the quit is not held, so the hold
    // ended with the context.
    EXPECT_EQ (runtime.getPreferredQuitState(), RuntimeRootProperties::quitNow);
}
