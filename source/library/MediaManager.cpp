#include "library/MediaManager.h"

#include "engine/MediaFileNames.h"
#include "library/MediaEntry.h"
#include "shell/VeltLogger.h"

MediaManager::MediaManager (juce::ThreadPool& pool, const juce::String& extension, DirectoryContentMonitor::ContentReader reader,
                            const juce::Identifier& locationsType, juce::ValueTree locationsParent,
                            juce::String logSourceToUse, juce::String libraryNameToUse)
    : monitor (std::make_unique<DirectoryContentMonitor> (pool, extension, std::move (reader))),
      locations (std::make_unique<MediaLocations> (locationsType)),
      logSource (std::move (logSourceToUse)),
      libraryName (std::move (libraryNameToUse))
{
    monitor->addListener (this);
    locations->attach (locationsParent, false);
}

MediaManager::~MediaManager()
{
    cancelPendingUpdate();
    monitor->removeListener (this);
    locations.reset();
    monitor.reset();
}

void MediaManager::addWatchedFolder (const juce::File& folder)
{
    monitor->addWatchedFolder (folder);
}

void MediaManager::removeMissingFiles()
{
    pruneLibrary();
    locations->removeMissingLocalFiles();

    // A queued file that has gone since would otherwise come back after its prune.
    for (auto it = pending.begin(); it != pending.end();)
        it = it->first.existsAsFile() ? std::next (it) : pending.erase (it);
}

void MediaManager::fileAdded (const juce::Array<DirectoryContentMonitor::FoundFile>& files)
{
    for (const auto& found : files)
        pending.insert_or_assign (found.file, found);

    takeSlice();
}

void MediaManager::handleAsyncUpdate()
{
    takeSlice();
}

void MediaManager::takeSlice()
{
    if (pending.empty())
        return;

    const auto start = juce::Time::getMillisecondCounterHiRes();

    while (! pending.empty())
    {
        const auto found = std::move (pending.begin()->second);
        pending.erase (pending.begin());
        recordFoundFile (found);

        if (juce::Time::getMillisecondCounterHiRes() - start >= sliceBudgetMs)
            break;
    }

    if (pending.empty())
        sortLibrary();
    else
        triggerAsyncUpdate();
}

void MediaManager::recordFoundFile (const DirectoryContentMonitor::FoundFile& found)
{
    const auto path = found.file.getFullPathName();
    const auto uuid = uuidFromFileName (path);

    if (uuid.isNull())
    {
        VeltLogger::log ("MediaManager", "Attempting to add " + path + ", which has no UUID, to the "
                                             + getEntryType().toString() + " locations");
        return;
    }

    locations->addUrl (uuid, juce::URL (found.file), found.crc);
    addFoundFileToLibrary (found);
}

void MediaManager::addFoundFileToLibrary (const DirectoryContentMonitor::FoundFile& found)
{
    if (! found.contentRead)
    {
        addFileToLibrary (found.file);
        return;
    }

    if (! found.content.isValid())
    {
        logCorrupted (found.file);
        return;
    }

    MediaEntry entry (found.content);
    entry.setUrl (found.file);
    addLoadedEntry (found.content);
}

void MediaManager::loadIntoLibrary (const juce::File& file)
{
    MediaEntry entry (getEntryType());

    if (entry.load (file).failed())
    {
        logCorrupted (file);
        return;
    }

    addLoadedEntry (entry.getTree());
}

void MediaManager::addLoadedEntry (juce::ValueTree)
{
}

DirectoryContentMonitor::ContentReader MediaManager::entryReader (const juce::Identifier& entryType)
{
    return [entryType] (const juce::File&, const juce::MemoryBlock& bytes)
    {
        const auto tree = MediaEntry::parseFileText (bytes.toString());
        return tree.hasType (entryType) ? tree : juce::ValueTree();
    };
}

void MediaManager::logCorrupted (const juce::File& file) const
{
    VeltLogger::log (logSource, "Attempting to add corrupted file " + file.getFullPathName() + " to the " + libraryName + " library");
}

void MediaManager::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    if (changed.getType() == getEntryType() && property == SharedIds::name)
        sortLibrary();
}

juce::String MediaManager::nameFromDeviceUrl (const juce::URL& url)
{
    const auto fileName = url.toString (false).fromLastOccurrenceOf ("/", false, false);
    return fileName.containsChar ('_') ? fileName.upToLastOccurrenceOf ("_", false, false) : fileName;
}

bool MediaManager::hasLostItsLocalFile (const juce::ValueTree& entry)
{
    const auto url = MediaEntry::urlFromVar (entry.getProperty (MediaEntry::Ids::url));

    if (url.getScheme() != "file")
        return false;

    const auto file = url.getLocalFile();
    return file.getFullPathName().isEmpty() || ! file.existsAsFile();
}
