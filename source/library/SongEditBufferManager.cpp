#include "library/SongEditBufferManager.h"

#include "content/KeyNames.h"
#include "library/PresetList.h"
#include "library/SongManager.h"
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
    for (size_t i = presetBuffers.size(); i-- > 0;)
    {
        listenedPresetTunings[i].removeListener (this);
        listenedPresets[i].removeListener (this);
    }

    listenedSong.removeListener (this);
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

void SongEditBufferManager::reportSaveFailure (const juce::String& message)
{
    VeltLogger::log (logSource, message);
    saveStatus.setForced (message, true);
}

void SongEditBufferManager::onSaveEditBufferToLibrary()
{
    if (const auto librarySong = findLibrarySong(); librarySong.isValid() && ! SongEntry (librarySong).isReadOnly())
    {
        copySongMetaData (librarySong, editSong.getTree(), tuningLibrary.getTree());

        // Writing over a library song is not built yet: say so rather than seem to have saved.
        reportSaveFailure ("The song \"" + editSong.getName() + "\" was not saved: the library already holds it, "
                           "and saving over a library song is not supported");
        return;
    }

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

    if (const auto written = saved.save (file); written.failed())
    {
        reportSaveFailure ("The song \"" + name + "\" was not saved: " + written.getErrorMessage());
        return;
    }

    editSong.setName (name);
    editSong.setUuid (newUuid);
    editSong.setReadOnly (false);
    editSong.setUrl (file);
    saveStatus.setForced ({}, true);
    VeltLogger::log (logSource, "Saved the edit buffer as " + file.getFullPathName());

    onLoadMetaDataFromLibrary();
}

void SongEditBufferManager::onLoadMetaDataFromLibrary()
{
    const auto librarySong = findLibrarySong();

    if (librarySong.isValid())
        copySongMetaData (librarySong, editSong.getTree(), tuningLibrary.getTree());

    SongManager::syncSongSettings (librarySong, editSong.getTree(), tuningLibrary.getTree());
}
