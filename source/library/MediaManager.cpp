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
    locations->useUuidIndex();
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
    if (checkedEverything)
    {
        for (const auto& file : monitor->getRemovedFiles())
        {
            pending.erase (file);
            dropGoneFile (file);
        }

        return;
    }

    checkedEverything = true;
    pruneLibrary();

    // The copies an earlier run recorded may be many: they are checked in the slices, with the
    // found files.
    for (const auto& entry : locations->getTree())
        uncheckedCopies.push_back (juce::Uuid (entry.getProperty (SharedIds::uuid).toString()));

    if (! uncheckedCopies.empty())
        triggerAsyncUpdate();

    // A queued file that has gone since would otherwise come back after its prune.
    for (auto it = pending.begin(); it != pending.end();)
        it = it->first.existsAsFile() ? std::next (it) : pending.erase (it);
}

void MediaManager::dropGoneFile (const juce::File& file)
{
    if (const auto filed = filedEntries.find (file); filed != filedEntries.end())
    {
        auto entry = filed->second;
        filedEntries.erase (filed);

        // Its entry goes only while it is in the library and still names a file that is gone: a
        // copy in another folder may have taken its place.
        if (libraryRoot.isValid() && entry.isAChildOf (libraryRoot) && hasLostItsLocalFile (entry))
            entry.getParent().removeChild (entry, nullptr);
    }

    // As removeMissingLocalFiles: a folder in the file's place keeps the copy.
    if (file.exists())
        return;

    if (const auto uuid = uuidFromFileName (file.getFullPathName()); ! uuid.isNull())
        locations->removeUrl (uuid, juce::URL (file));
}

void MediaManager::rememberFiledEntry (const juce::File& file, const juce::ValueTree& entryTree)
{
    filedEntries.insert_or_assign (file, entryTree);
}

void MediaManager::fileAdded (const juce::Array<DirectoryContentMonitor::FoundFile>& files)
{
    // The files come in path order, so each one goes at the end and costs one comparison.
    for (const auto& found : files)
        pending.insert_or_assign (pending.end(), found.file, found);

    if (! pending.empty())
        triggerAsyncUpdate();
}

void MediaManager::handleAsyncUpdate()
{
    takeSlice();
}

void MediaManager::takeSlice()
{
    if (pending.empty() && uncheckedCopies.empty())
        return;

    // Every slice gets one item done, however late it started.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    int done = 0;
    const auto timeIsUp = [start, &done] { return done > 0 && juce::Time::getMillisecondCounterHiRes() - start >= sliceBudgetMs; };

    for (; ! uncheckedCopies.empty() && ! timeIsUp(); ++done)
    {
        locations->removeMissingLocalFiles (uncheckedCopies.back());
        uncheckedCopies.pop_back();
    }

    for (; ! pending.empty() && ! timeIsUp(); ++done)
    {
        const auto found = std::move (pending.begin()->second);
        pending.erase (pending.begin());
        recordFoundFile (found);
    }

    if (pending.empty() && uncheckedCopies.empty())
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
    rememberFiledEntry (found.file, found.content);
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
    rememberFiledEntry (file, entry.getTree());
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

void MediaManager::setLibraryTree (juce::ValueTree libraryTree)
{
    libraryRoot.removeListener (this);
    libraryRoot = std::move (libraryTree);
    libraryRoot.addListener (this);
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
