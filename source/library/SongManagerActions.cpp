#include "library/SongManager.h"

#include "content/KeyNames.h"
#include "content/TuningEntry.h"
#include "content/TuningList.h"
#include "device/KiruFileRequest.h"
#include "library/LibraryContext.h"
#include "library/PresetEntry.h"
#include "library/PresetList.h"
#include "library/SongEntry.h"
#include "shell/ValueTreeHelpers.h"
#include "shell/VeltLogger.h"

#include <array>
#include <utility>

namespace
{
    // The presets a new song's modes play, searched in this order: the factory content's
    // everyday sound of each part.
    struct DefaultPreset { KiruMode::ModeId mode; const char* presetName; };

    constexpr std::array<DefaultPreset, 4> defaultPresets { {
        { KiruMode::Drums,  "Studio Kit" },
        { KiruMode::Bass,   "Round Bass" },
        { KiruMode::Chords, "Soft Keys" },
        { KiruMode::Lead,   "Clear Lead" },
    } };

    // Called through a copy: a hook may start new work that replaces the context's hooks while
    // it runs.
    void call (SongManager::Hook hook)
    {
        if (hook)
            hook();
    }

    // What waits for the device; a save waits for the edit buffer's write only.
    bool isWaitingForTheDevice (const LibraryContext& context)
    {
        return context.awaitingSongPull || context.awaitingSongLoad;
    }

    bool isPending (const LibraryContext& context)
    {
        return isWaitingForTheDevice (context) || context.awaitingSongSave;
    }

    // Calls the hook, then lets a held quit go on unless the hook started the next step (a
    // pull's action loads), which the quit waits for too. The hook may end the context's holder,
    // whose going releases the quit itself.
    void callThenReleaseQuitWhenIdle (LibraryContext& context, SongManager::Hook hook)
    {
        const juce::WeakReference<LibraryContext> alive (&context);
        call (std::move (hook));

        if (alive != nullptr && ! isPending (context))
            context.quitHold.workEnded();
    }

    // A pull or load whose device went away never completes: without this the quit stays held
    // and a later completion from any cause would run a stale action.
    void abandonPendingWork (LibraryContext& context, bool startedWhileConnected = true)
    {
        if (! isWaitingForTheDevice (context))
            return;

        const juce::String work (context.awaitingSongPull ? "pull" : "load");
        context.failure = startedWhileConnected ? "The device disconnected before the song " + work + " completed; it is given up"
                                                : "No device is connected: the song " + work + " is given up";
        VeltLogger::log ("SongManager", context.failure);
        context.awaitingSongPull = false;
        context.awaitingSongLoad = false;
        context.onSongPulled = nullptr;
        callThenReleaseQuitWhenIdle (context, context.onDone);
    }

    // The link queues nothing while no device is connected, so work started then would wait for
    // a completion that never comes.
    void abandonUnlessConnected (LibraryContext& context)
    {
        if (context.comm.getConnectedStatus() != ConnectionStatus::connected)
            abandonPendingWork (context, false);
    }
}

void SongManager::bindViewModel (LibraryContext& context, juce::ValueTree, juce::ValueTree root)
{
    context.root = root;
    context.tuningLibrary.attachExisting (root);
    context.runtime.attachExisting (findSelfOrAncestorOfType (root, RuntimeRootProperties::Ids::treeType));

    // The one quit hold of this context (binding again replaces it with the same).
    context.quitHold.isBusy = [&context] { return isPending (context); };
    context.quitHold.attach (root);

    context.device.attachExisting (root);
    context.device.onSongPullComplete = [&context]
    {
        if (! context.awaitingSongPull)
            return;

        context.awaitingSongPull = false;

        callThenReleaseQuitWhenIdle (context, context.onSongPulled);
    };
    context.device.onTriggerLoadSongComplete = [&context]
    {
        if (! context.awaitingSongLoad)
            return;

        context.awaitingSongLoad = false;

        callThenReleaseQuitWhenIdle (context, context.onDone);
    };
    context.device.setListening (true);

    context.songLibrary.attachExisting (root);
    context.presetLibrary.attachExisting (root);
    context.editBuffer.attachExisting (root);
    context.editBuffer.onSaveAnswered = [&context] (const juce::String& status)
    {
        if (! context.awaitingSongSave)
            return;

        // Later, so that every other holder of the flags has heard the answer before onDone
        // (a view reads it there), whatever order the tree calls its listeners in.
        juce::MessageManager::callAsync ([alive = juce::WeakReference<LibraryContext> (&context), status]
        {
            if (alive == nullptr || ! alive->awaitingSongSave)
                return;

            alive->awaitingSongSave = false;
            alive->failure = status;
            callThenReleaseQuitWhenIdle (*alive, alive->onDone);
        });
    };
    context.editBuffer.setListening (true);

    context.comm.attachExisting (root);
    context.comm.onConnectedStatus = [&context] (ConnectionStatus status)
    {
        if (status != ConnectionStatus::connected)
            abandonPendingWork (context);
    };
    context.comm.setListening (true);
}

//==================================================================================================
void SongManager::makeSongCallbacks (LibraryContext& context, SaveRequester requester, Hook onBusy,
                                     OverwriteConfirm overwriteConfirm, Hook onDone)
{
    context.onBusy = std::move (onBusy);
    context.onDone = std::move (onDone);
    context.failure = {};
    context.success = {};

    if (! requester)
        return;

    requester ([&context, overwriteConfirm = std::move (overwriteConfirm)] (bool save)
    {
        if (! save)
            return;

        // onDone follows the edit buffer's answer: the song's file is written off the message
        // thread, and the quit waits for it.
        const auto saveAfterPull = [&context]
        {
            context.awaitingSongSave = true;
            context.editBuffer.requestSave();
        };

        const auto startSave = [&context, saveAfterPull]
        {
            call (context.onBusy);

            pullSongThen (context, saveAfterPull);
        };

        // The edit-buffer song, a child of the root; none reads as an empty name.
        auto editSong = context.root.getChildWithName (SongEntry::Ids::treeType);
        const auto name = editSong.getProperty (MediaEntry::Ids::name).toString();
        const auto namesakeWith = [&context, &name] (bool (MediaEntry::*kind)() const)
        {
            return context.songLibrary.findIf ([&name, kind] (const juce::ValueTree& song)
            {
                const MediaEntry entry (song);
                return songNameEquals (name, song) && (entry.*kind)();
            });
        };

        const auto takeIdentityOf = [editSong] (const juce::ValueTree& song)
        {
            auto edit = editSong;
            edit.setProperty (MediaEntry::Ids::uuid, song.getProperty (MediaEntry::Ids::uuid), nullptr);
        };
        const auto isReadOnly = [] (const juce::ValueTree& song) { return ValueTreeWrapper::readValue<bool> (song, MediaEntry::Ids::readOnly); };
        const auto localNamesake = namesakeWith (&MediaEntry::isLocalFile);

        // The edit song's identity is the library song of its uuid while that song is the one the
        // device plays. Once the device plays another (one loaded or sent since, or one of its
        // own), the song of that identity is never written over: the save goes under the identity
        // of the song the device plays, else under a new one.
        const auto own = songEntryTreeOf (context.songLibrary.findByUuid (MediaEntry (editSong).getUuid()));

        if (own.isValid() && ! songNameEquals (name, own))
            SongEntry (editSong).setUuid (juce::Uuid());

        if (! (own.isValid() && songNameEquals (name, own)))
        {
            // A library file of the name loaded or saved since the device connected is what the
            // device plays. Only a file of the library's can be written over: a song the library
            // knows only on the device is the device's song itself, and the save gives it a file
            // of its own under its identity, without a question.
            if (localNamesake.isValid() && context.editBuffer.isLoadedOrSavedSinceConnect() && ! isReadOnly (localNamesake))
                takeIdentityOf (localNamesake);
            else if (const auto deviceCopy = namesakeWith (&MediaEntry::isOnDevice); deviceCopy.isValid() && ! localNamesake.isValid())
                takeIdentityOf (deviceCopy);
        }

        if (const auto namesake = localNamesake; namesake.isValid() && ! context.editBuffer.isLoadedOrSavedSinceConnect())
        {
            // Overwriting means the save goes over the namesake: the edit song takes its identity
            // (a read-only namesake keeps its own, and the save makes a new song beside it).
            const auto overwrite = [startSave, takeIdentityOf, isReadOnly, namesake]
            {
                if (! isReadOnly (namesake))
                    takeIdentityOf (namesake);

                startSave();
            };

            if (overwriteConfirm)
                overwriteConfirm (name, overwrite, [] {});

            return;
        }

        startSave();
    });
}

void SongManager::pullSongThen (LibraryContext& context, Hook action)
{
    context.awaitingSongPull = true;
    context.onSongPulled = std::move (action);
    KiruDeviceProperties::requestSongPull (context.root);
    context.editBuffer.setLoadedOrSavedSinceConnect (true);
    abandonUnlessConnected (context);
}

//==================================================================================================
void SongManager::loadSongOnDevice (const juce::ValueTree& song, juce::ValueTree root)
{
    KiruDeviceProperties device;
    device.attachExisting (root);

    const SongEntry entry (song);

    // Both slot writes notify once, also on a device tree that has never held them. The slot
    // takes the name the song's file has on the device, which is not its local name when that
    // holds blanks or accents.
    device.assignSongToSlot (entry.isLocalFile() ? KiruFileRequest::deviceFileNameFor (entry.getUrlFileName())
                                                 : entry.getUrlFileName());
    device.selectSongSlot();
    sendSongInfo (device, entry);

    PresetLibrary presets;
    presets.attachExisting (root);

    KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode) { sendModePreset (entry, device, presets, mode); });

    device.triggerQueueLoadSongComplete();

    // The program holds nothing of a song known only on the device: what it plays (its presets'
    // names, its tempo, its loops) is read back once the device has loaded it.
    if (entry.isOnDevice())
        KiruDeviceProperties::requestSongPull (root);
}

void SongManager::sendSongInfo (KiruDeviceProperties& device, const SongEntry& song)
{
    device.setSongName (song.getName());

    // A song known only on the device has no readable content here: the device keeps its own.
    if (song.isOnDevice())
        return;

    const auto tuning = song.getTuningEntry();
    device.setTempo (song.getTempo());
    device.setScale (TuningEntry::isMinor (tuning) ? 1 : 0);
    device.setRootNote (static_cast<int8_t> (getKeyPitchClass (tuning)));
}

void SongManager::sendModePreset (const SongEntry& song, KiruDeviceProperties& device,
                                  const PresetLibrary& presets, KiruMode::ModeId mode)
{
    // The device plays the presets its own copy of the song names: naming them here would name
    // them wrongly on the device.
    if (song.isOnDevice())
        return;

    const auto presetUuid = song.getPresetFile (mode);
    const auto preset = presetUuid.isNull() ? juce::ValueTree()
                                            : PresetList (presets.getListForMode (mode)).findByUuid (presetUuid);

    // A preset the library lacks: an invalid patch tree and an empty name.
    const auto patch = preset.isValid() ? PresetEntry (preset).getSoundPatch() : juce::ValueTree();
    device.updateFromSynthPatch (patch);
    device.applyPresetToMode (preset.getProperty (MediaEntry::Ids::name).toString(), mode);
}

void SongManager::sendWholeSong (const juce::ValueTree& song, juce::ValueTree root)
{
    KiruDeviceProperties device;
    device.attachExisting (root);

    device.setForced (KiruDeviceProperties::Ids::deviceUiLock, true, false);
    device.eraseSong();
    sendSongInfo (device, SongEntry (song));
    device.requestLooperCrcs();
    device.triggerReloadSynthPart();
    device.setForced (KiruDeviceProperties::Ids::deviceUiLock, false, false);
    device.triggerQueueLoadSongComplete();
}

void SongManager::sendSongToDevice (LibraryContext& context, const juce::ValueTree& song)
{
    context.awaitingSongLoad = true;
    sendWholeSong (song, context.root);
    context.editBuffer.requestLoadMetaData();
    context.editBuffer.setLoadedOrSavedSinceConnect (true);
    abandonUnlessConnected (context);
}

//==================================================================================================
void SongManager::applyScaleAndKey (const juce::ValueTree& song, int scale, const juce::String& key,
                                    const juce::ValueTree& tuningLibrary, const juce::Array<juce::ValueTree>& presets)
{
    const auto scaleName = scale == 1 ? "Natural Minor" : "Major";

    TuningLibrary library;
    library.attachExisting (tuningLibrary);
    const auto libraryEntry = TuningList::findEntry (library.getTree(), TuningEntry::tonalType, scaleName);

    const SongEntry songEntry (song);
    const auto songTuningTree = songEntry.getTuningEntry();
    TuningEntry songTuning;
    songTuning.attachExisting (songTuningTree);

    songTuning.setKey (keyNames()[keyNameToPitchClass (key)], true);
    songTuning.setName (libraryEntry.getProperty (TuningEntry::Ids::name).toString());
    songTuning.setIntervals (libraryEntry.getProperty (TuningEntry::Ids::intervals).toString(), true);

    for (auto mode : { KiruMode::Bass, KiruMode::Chords, KiruMode::Lead })
    {
        for (const auto& preset : presets)
        {
            if (KiruMode::fromName (preset.getProperty (PresetEntry::Ids::mode).toString()) != mode)
                continue;

            const auto presetTuningTree = preset.getChildWithName (PresetEntry::Ids::TuningEntry);
            const auto notes = TuningEntry::setFromLibrary (presetTuningTree, songTuningTree, library.getTree());

            TuningEntry presetTuning;
            presetTuning.attachExisting (presetTuningTree);
            presetTuning.computeNotes (notes, true);
        }
    }
}

juce::ValueTree SongManager::deviceSongOf (const juce::ValueTree& song, const juce::ValueTree& root)
{
    const auto editSong = songEntryTreeOf (root);

    if (! song.isValid() || ! editSong.isValid())
        return {};

    const auto name = SongEntry (editSong).getName();
    return song == editSong || (name.isNotEmpty() && songNameEquals (name, song)) ? editSong : juce::ValueTree();
}

void SongManager::applyScaleAndKeyToSong (const juce::ValueTree& song, int scale, const juce::String& key, const juce::ValueTree& root)
{
    TuningLibrary library;
    library.attachExisting (root);
    const auto onDevice = deviceSongOf (song, root);

    // A song that is not on the device keeps the device's sounds as they are.
    const auto presets = onDevice.isValid() ? PresetList::getPresetEntries (root) : juce::Array<juce::ValueTree>();
    applyScaleAndKey (song, scale, key, library.getTree(), presets);

    if (onDevice.isValid() && onDevice != song)
        applyScaleAndKey (onDevice, scale, key, library.getTree(), presets);
}

void SongManager::syncSongSettings (const juce::ValueTree&, const juce::ValueTree&, const juce::ValueTree&)
{
}

//==================================================================================================
void SongManager::newSong (LibraryContext& context, NewSongConfirm confirm, Hook onBusy, Hook onDone, SongSend send)
{
    context.onBusy = std::move (onBusy);
    context.onDone = std::move (onDone);
    context.failure = {};
    context.success = {};

    const auto name = makeUniqueName ("New Song", [&context] (const juce::String& candidate)
    {
        return context.songLibrary.hasSongNamed (candidate);
    });

    auto create = [&context, name, send = std::move (send)]
    {
        call (context.onBusy);

        createNewSong (context, name, send);
    };

    if (context.editBuffer.isEditBufferModified())
    {
        if (confirm)
            confirm (name, std::move (create));

        return;
    }

    create();
}

void SongManager::createNewSong (LibraryContext& context, const juce::String& name, SongSend send)
{
    SongEntry song;
    song.setName (name);
    song.setUuid (juce::Uuid());

    setDefaultPresets (context, song.getTree());

    juce::Array<juce::ValueTree> presets;

    for (const auto& child : context.runtime.getTree())
        if (child.hasType (PresetEntry::Ids::treeType))
            presets.add (child);

    const auto tuning = song.getTuningEntry();
    applyScaleAndKey (song.getTree(), TuningEntry::isMinor (tuning) ? 1 : 0, TuningEntry::getKey (tuning),
                      context.tuningLibrary.getTree(), presets);

    // The song is the user's from the start: its file in the user's songs folder, then the
    // library, then the device. A song that cannot be written goes nowhere.
    const auto file = SongLibrary::userSongFile (name, song.getUuid());

    if (const auto written = song.save (file); written.failed())
    {
        context.failure = "The song \"" + name + "\" was not made: " + written.getErrorMessage();
        VeltLogger::log ("SongManager", context.failure);
        call (context.onDone);
        return;
    }

    song.setUrl (file);
    context.songLibrary.addSong (song.getTree());

    if (! send)
        return call (context.onDone);

    send (song.getTree(), [&context, name] (const juce::Result& sent)
    {
        if (sent.failed())
        {
            context.failure = "The song \"" + name + "\" is made and in the library. " + sent.getErrorMessage();
            VeltLogger::log ("SongManager", context.failure);
        }
        else
        {
            context.success = name + " is on Kiru now.";
            VeltLogger::log ("SongManager", context.success);
            context.editBuffer.requestLoadMetaData();
            context.editBuffer.setLoadedOrSavedSinceConnect (true);
        }

        call (context.onDone);
    });
}

void SongManager::setDefaultPresets (LibraryContext& context, const juce::ValueTree& song)
{
    const SongEntry entry (song);

    for (const auto& row : defaultPresets)
    {
        const auto preset = PresetList (context.presetLibrary.getListForMode (row.mode)).findByName (row.presetName);

        if (! preset.isValid())
            continue;

        const PresetEntry presetEntry (preset);
        auto reference = entry.getPresetRef (row.mode);
        reference.setName (presetEntry.getName());
        reference.setFileName (presetEntry.getUrlFileName());
    }
}

//==================================================================================================
SongNameCheck SongManager::validateSongName (const LibraryContext& context, const juce::ValueTree& song,
                                             const juce::String& previousName)
{
    const auto name = song.getProperty (MediaEntry::Ids::name).toString();

    if (name.isEmpty())
        return { true, "Your song does not have a name. Please name your song." };

    const auto librarySong = context.songLibrary.findByName (name);

    if (! librarySong.isValid())
        return {};

    if (ValueTreeWrapper::readValue<bool> (librarySong, MediaEntry::Ids::readOnly))
        return { true, "'" + name + "' is a Factory Song. Please choose another name." };

    if (name != previousName)
        return { true, "'" + name + "' already exists in the library. Please choose another name." };

    return {};
}
