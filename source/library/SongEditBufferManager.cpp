#include "library/SongEditBufferManager.h"

#include "content/KeyNames.h"
#include "library/PresetList.h"
#include "library/SongManager.h"
#include "shell/FileReplacement.h"
#include "shell/ValueTreeHelpers.h"
#include "shell/VeltLogger.h"

namespace
{
    const juce::String logSource ("SongEditBufferManager");
}

//==================================================================================================
void copySongMetaData (const juce::ValueTree& librarySong, const juce::ValueTree& editSong, const juce::ValueTree&)
{
    // What a library song and the edit buffer should take over from each other is not settled;
    // until it is, nothing moves either way.
    const SongEntry library (librarySong), edit (editSong);
    juce::ignoreUnused (library, edit);
}

//==================================================================================================
SongEditBufferManager::SongEditBufferManager()
{
    editSong.setUuid (juce::Uuid());
    editSong.setName (editBufferSongName);
}

SongEditBufferManager::~SongEditBufferManager()
{
    // A quit that did not wait for the saves says what it left: the write it waits for below,
    // and the saves that will never start.
    if (saveBeingWritten)
        VeltLogger::log (logSource, "The write of " + fileBeingWritten.getFullPathName() + " had not ended when the song edit buffer went;"
                                        " it is waited for at most " + juce::String (FileReplacementQueue::defaultShutdownBoundMs / 1000.0, 1) + " s");

    giveUpWaitingSaves (false);

    for (size_t i = presetBuffers.size(); i-- > 0;)
    {
        listenedPresetTunings[i].removeListener (this);
        listenedPresets[i].removeListener (this);
    }

    listenedSong.removeListener (this);
    listenedLoadedPresets.removeListener (this);
}

//==================================================================================================
void SongEditBufferManager::setupBindings (juce::ValueTree persistentTree, juce::ValueTree runtime)
{
    runtimeTree = runtime;
    runtimeTree.appendChild (editSong.getTree(), nullptr);

    commProperties.attachExisting (runtimeTree);
    commProperties.onConnectedStatus = [this] (ConnectionStatus status)
    {
        editBufferFlags.setLoadedOrSavedSinceConnect (status != ConnectionStatus::connected);
    };
    commProperties.setListening (true);

    editBufferFlags.attachOrCreate (runtimeTree);
    editBufferFlags.onLoadMetaDataRequested = [this] { onLoadMetaDataFromLibrary(); };
    editBufferFlags.onSaveRequested = [this] { onSaveEditBufferToLibrary(); };
    editBufferFlags.setListening (true);

    saveQuitHold.isBusy = [this] { return isSaving(); };
    saveQuitHold.onBoundPassed = [this]
    {
        // The quit goes on without the write that hangs, and without the saves behind it.
        if (saveBeingWritten)
            VeltLogger::log (logSource, "The write of " + fileBeingWritten.getFullPathName() + " had not ended when the quit stopped waiting");

        giveUpWaitingSaves (true);
    };
    saveQuitHold.attach (runtimeTree);

    deviceProperties.attachExisting (runtimeTree);
    songLibrary.attachExisting (runtimeTree);
    presetLibrary.attachExisting (runtimeTree);
    tuningLibrary.attachExisting (runtimeTree);

    SongManager::bindViewModel (libraryContext, persistentTree, runtimeTree);

    bindTunings();
    bindDeviceProperties();

    loadFromDevice();
    listenToBufferTrees();

    editBufferFlags.setLoadedOrSavedSinceConnect (commProperties.getConnectedStatus() != ConnectionStatus::connected);
}

void SongEditBufferManager::listenToBufferTrees()
{
    listenedSong = editSong.getTree();
    listenedSong.addListener (this);
    songTuning.setListening (true);

    // A tree calls the handles listening to it in the order they began to: the buffer's own
    // tuning wrapper took its tree when it was bound, so it hears a tuning edit (and sends it)
    // before this manager does.
    for (size_t i = 0; i < presetBuffers.size(); ++i)
    {
        auto& buffer = presetBuffers[i];
        listenedPresets[i] = buffer.presetEntry.getTree();
        listenedPresets[i].addListener (this);
        listenedPresetTunings[i] = buffer.tuningEntry.getTree();
        listenedPresetTunings[i].addListener (this);
        buffer.tuningEntry.setListening (true);
    }

    listenedLoadedPresets = deviceProperties.getLoadedPresets().getTree();
    listenedLoadedPresets.addListener (this);
}

void SongEditBufferManager::loadFromDevice()
{
    editSong.setName (deviceProperties.getSongName());
    editSong.setTempo (deviceProperties.getTempo());

    for (auto& buffer : presetBuffers)
    {
        const PresetList modeList (presetLibrary.getListForModeName (KiruMode::getName (buffer.modeId)));
        buffer.attachToSong (editSong, modeList);
        buffer.copyFromDevice (deviceProperties);

        if (runtimeTree.isValid())
            runtimeTree.appendChild (buffer.presetEntry.getTree(), nullptr);

        refreshPresetReference (buffer);
    }

    songTuningWriter.attachExisting (editSong.getTuningEntry());
    setSongKeyFromRootNote (static_cast<int8_t> (deviceProperties.getRootNote()));
    songTuningWriter.setName (scaleNameForIndex (static_cast<int8_t> (deviceProperties.getScale())));
}

PresetBuffer* SongEditBufferManager::findBuffer (int mode) const
{
    for (auto* buffer : buffersByMode)
        if (buffer->modeId == mode)
            return buffer;

    return nullptr;
}

//==================================================================================================
juce::ValueTree SongEditBufferManager::findLibrarySong() const
{
    return songEntryTreeOf (songLibrary.findByUuid (editSong.getUuid()));
}

juce::String SongEditBufferManager::getSaveName() const
{
    const auto name = editSong.getName();
    return name.isEmpty() ? TRANS ("New Song") : name;
}

bool SongEditBufferManager::isSongNameTaken (const juce::String& name) const
{
    return findFirstChild (songLibrary.getTree(), [&name] (juce::ValueTree song)
    {
        return songNameEquals (name, song);
    }).isValid();
}

juce::File SongEditBufferManager::getSaveFolder()
{
    return SongLibrary::getUserSongsFolder();
}

void SongEditBufferManager::reportSaveFailure (const juce::String& message, const juce::String& detail)
{
    VeltLogger::log (logSource, detail.isEmpty() ? message : message + " (" + detail + ")");
    editBufferFlags.answerSave (message);
}

void SongEditBufferManager::onSaveEditBufferToLibrary()
{
    ++savesWaiting;
    startWaitingSaves();
}

void SongEditBufferManager::startWaitingSaves()
{
    // A save that writes nothing ends at once, and the next one starts in this loop.
    while (savesWaiting > 0 && ! saveBeingWritten)
    {
        --savesWaiting;
        startSave();
    }

    if (! isSaving())
        saveQuitHold.workEnded();
}

void SongEditBufferManager::giveUpWaitingSaves (bool answer)
{
    for (; savesWaiting > 0; --savesWaiting)
    {
        const auto message = "The song \"" + getSaveName() + "\" was not saved: the program quit while an earlier save was still being written.";
        const auto detail = "behind the write of " + fileBeingWritten.getFullPathName();

        if (answer)
            reportSaveFailure (message, detail);
        else
            VeltLogger::log (logSource, message + " (" + detail + ")");
    }
}

void SongEditBufferManager::startSave()
{
    refreshPresetReferences();

    if (const auto librarySong = findLibrarySong(); librarySong.isValid() && ! SongEntry (librarySong).isReadOnly())
    {
        copySongMetaData (librarySong, editSong.getTree(), tuningLibrary.getTree());
        saveIntoLibrarySong (librarySong);
        return;
    }

    saveAsNewSong();
}

void SongEditBufferManager::saveAsNewSong()
{
    const auto name = makeUniqueName (getSaveName(), [this] (const juce::String& candidate) { return isSongNameTaken (candidate); });

    if (name.isEmpty())
    {
        reportSaveFailure ("The song \"" + getSaveName() + "\" was not saved: every variant of its name is taken");
        return;
    }

    // The file is written from a copy, so the edit song keeps its identity when the write fails.
    const juce::Uuid newUuid;
    const auto file = SongLibrary::userSongFile (name, newUuid);
    SongEntry saved (editSong.getTree().createCopy());
    saved.setName (name);
    saved.setUuid (newUuid);
    saved.setReadOnly (false);
    saved.setUrl (file);

    writeSong (saved, file, name, [this, savedTree = saved.getTree(), name, newUuid, file]
    {
        editSong.setName (name);
        editSong.setUuid (newUuid);
        editSong.setReadOnly (false);
        editSong.setUrl (file);

        // In the library at once: a second save finds it by its uuid (and writes over it) without
        // waiting for the folder scan, which replaces this entry by the one it reads from the file.
        if (songLibrary.isBound() && ! songLibrary.containsUuid (newUuid))
            songLibrary.insertSongInNameOrder (savedTree);

        editBufferFlags.answerSave ({});
        VeltLogger::log (logSource, "Saved the edit buffer as " + file.getFullPathName());

        onLoadMetaDataFromLibrary();
    });
}

void SongEditBufferManager::saveIntoLibrarySong (juce::ValueTree librarySong)
{
    SongEntry target (librarySong);
    const auto uuid = target.getUuid();

    // A song the library knows only on the device (or by no file at all) gets its first file
    // here, in the user's songs folder, under its own name and uuid.
    const auto hasOwnFile = target.isLocalFile() && target.getFile() != juce::File();
    const auto file = hasOwnFile ? target.getFile() : SongLibrary::userSongFile (target.getName(), uuid);

    // The library song keeps its identity and its own words and pictures (name, description,
    // tags, cover); the music is the device's: tempo, tuning and the four parts.
    SongEntry saved (librarySong.createCopy());
    saved.setTempo (editSong.getTempo());

    if (! hasOwnFile)
        saved.setUrl (file);

    for (const auto& type : { SongEntry::Ids::TuningEntry, SongEntry::Ids::Mode })
    {
        auto savedTree = saved.getTree();

        for (int i = savedTree.getNumChildren(); --i >= 0;)
            if (savedTree.getChild (i).hasType (type))
                savedTree.removeChild (i, nullptr);

        for (const auto& child : editSong.getTree())
            if (child.hasType (type))
                savedTree.appendChild (child.createCopy(), nullptr);
    }

    writeSong (saved, file, target.getName(), [this, librarySong, savedTree = saved.getTree(), uuid, file, hasOwnFile]
    {
        // The library's entry of the song now: a folder scan may have replaced the one the save
        // began with.
        auto current = songEntryTreeOf (songLibrary.findByUuid (uuid));

        if (! current.isValid())
            current = librarySong;

        current.copyPropertiesAndChildrenFrom (savedTree, nullptr);
        editSong.setUuid (uuid);
        editSong.setReadOnly (false);
        editSong.setUrl (file);
        editBufferFlags.answerSave ({});
        VeltLogger::log (logSource, (hasOwnFile ? "Saved the edit buffer over " : "Saved the edit buffer as ") + file.getFullPathName());

        onLoadMetaDataFromLibrary();
    });
}

void SongEditBufferManager::writeSong (SongEntry& saved, const juce::File& file, const juce::String& songName,
                                       std::function<void()> written)
{
    saveBeingWritten = true;
    fileBeingWritten = file;

    // The queue goes before anything else of this manager and calls nothing back once gone.
    saveQueue.enqueue ([file, text = saved.takeFileText()] { return MediaEntry::writeFileText (file, text); },
                       [this, songName, written = std::move (written)] (const juce::Result& result)
                       {
                           // The user reads why; the log keeps the path as well.
                           if (result.failed())
                               reportSaveFailure ("The song \"" + songName + "\" was not saved: " + FileReplacement::reasonOf (result) + ".",
                                                  result.getErrorMessage());
                           else
                               written();

                           saveBeingWritten = false;
                           startWaitingSaves();
                       });
}

juce::String SongEditBufferManager::presetFileNameFor (const PresetBuffer& buffer)
{
    // The file the program last put into the mode's slot, else the library preset of the mode
    // that carries the name the device shows for it.
    if (const auto loaded = deviceProperties.getLoadedPresets().getSlotFileName (buffer.modeId, 1); loaded.isNotEmpty())
        return loaded;

    const PresetList modeList (presetLibrary.getListForModeName (KiruMode::getName (buffer.modeId)));
    const auto preset = modeList.findByName (deviceProperties.getModePresetName (buffer.modeId));
    return preset.isValid() ? PresetEntry (preset).getUrlFileName() : juce::String();
}

void SongEditBufferManager::refreshPresetReference (const PresetBuffer& buffer)
{
    // A preset the library does not hold keeps the name the device shows, without a file.
    auto reference = editSong.getPresetRef (buffer.modeId);
    reference.setName (deviceProperties.getModePresetName (buffer.modeId));
    reference.setFileName (presetFileNameFor (buffer));
}

void SongEditBufferManager::refreshPresetReferences()
{
    for (const auto& buffer : presetBuffers)
        refreshPresetReference (buffer);
}

void SongEditBufferManager::onLoadMetaDataFromLibrary()
{
    const auto librarySong = findLibrarySong();

    if (librarySong.isValid())
        copySongMetaData (librarySong, editSong.getTree(), tuningLibrary.getTree());

    SongManager::syncSongSettings (librarySong, editSong.getTree(), tuningLibrary.getTree());
}
