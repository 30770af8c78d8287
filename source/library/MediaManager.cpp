#include "library/MediaManager.h"

#include "engine/names/MediaFileNames.h"
#include "library/MediaEntry.h"
#include "shell/VeltLogger.h"

#include <algorithm>
#include <cstring>
#include <iterator>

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
        const auto& removed = monitor->getRemovedFiles();

        // Both in path order, so a lookup is a binary search.
        if (! removed.isEmpty())
            dropPendingFilesWhere ([&removed] (const DirectoryContentMonitor::FoundFile& found)
                                   { return std::binary_search (removed.begin(), removed.end(), found.file); });

        for (const auto& file : removed)
            dropGoneFile (file);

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
    dropPendingFilesWhere ([] (const DirectoryContentMonitor::FoundFile& found) { return ! found.file.existsAsFile(); });
}

void MediaManager::dropPendingFilesWhere (const std::function<bool (const DirectoryContentMonitor::FoundFile&)>& gone)
{
    const auto first = pending.begin() + static_cast<std::ptrdiff_t> (pendingHead);
    pending.erase (std::remove_if (first, pending.end(), gone), pending.end());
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

    if (const auto uuid = MediaEntry (entryTree).getUuid(); ! uuid.isNull())
        filedFiles.insert_or_assign (uuid, file);
}

void MediaManager::fileAdded (const juce::Array<DirectoryContentMonitor::FoundFile>& files)
{
    if (! hasPendingFound())
    {
        // The usual case, and the whole of a first scan: one copy of the batch, no lookups.
        pending.assign (files.begin(), files.end());
        pendingHead = 0;
    }
    else if (! files.isEmpty())
    {
        // Both in path order: one walk side by side unites them, a newer find of a file taking
        // the place of the one still queued.
        std::vector<DirectoryContentMonitor::FoundFile> united;
        united.reserve (pending.size() - pendingHead + static_cast<size_t> (files.size()));
        const std::less<juce::File> before;
        auto queued = pending.begin() + static_cast<std::ptrdiff_t> (pendingHead);

        for (const auto& found : files)
        {
            for (; queued != pending.end() && before (queued->file, found.file); ++queued)
                united.push_back (std::move (*queued));

            if (queued != pending.end() && ! before (found.file, queued->file))
                ++queued;

            united.push_back (found);
        }

        united.insert (united.end(), std::make_move_iterator (queued), std::make_move_iterator (pending.end()));
        pending = std::move (united);
        pendingHead = 0;
    }

    if (hasPendingFound())
        triggerAsyncUpdate();
}

void MediaManager::handleAsyncUpdate()
{
    takeSlice();
}

void MediaManager::takeSlice()
{
    if (! hasPendingFiles())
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

    // By index: what a file's recording sets off may queue more and move the queue.
    for (; hasPendingFound() && ! timeIsUp(); ++done)
    {
        const auto found = std::move (pending[pendingHead++]);
        recordFoundFile (found);
    }

    if (! hasPendingFound())
    {
        pending = {};
        pendingHead = 0;
    }

    if (! hasPendingFiles())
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
        logCorrupted (found.file, found.whyNot);
        return;
    }

    fileEntry (found.file, found.content);
}

void MediaManager::loadIntoLibrary (const juce::File& file)
{
    juce::String whyNot;
    const auto tree = MediaEntry::readFile (file, getEntryType(), whyNot);

    if (! tree.isValid())
    {
        logCorrupted (file, whyNot);
        return;
    }

    fileEntry (file, tree);
}

void MediaManager::fileEntry (const juce::File& file, const juce::ValueTree& entryTree)
{
    MediaEntry entry (entryTree);
    entry.setUrl (file);

    // Another file with the same uuid: where the library keeps one item per uuid, one of the two
    // files is not shown, and the log says which.
    const auto uuid = entry.getUuid();
    const auto other = uuid.isNull() ? filedFiles.end() : filedFiles.find (uuid);
    const auto twin = other != filedFiles.end() && other->second != file && other->second.existsAsFile() ? other->second : juce::File();
    const auto twinEntry = filedEntries.find (twin);

    addLoadedEntry (entryTree);
    rememberFiledEntry (file, entryTree);

    if (twin == juce::File() || twinEntry == filedEntries.end() || ! libraryRoot.isValid())
        return;

    const bool shown = entryTree.isAChildOf (libraryRoot), twinShown = twinEntry->second.isAChildOf (libraryRoot);

    if (shown == twinShown)
        return;

    VeltLogger::log (logSource, "Skipped \"" + (shown ? twin : file).getFullPathName() + "\": it has the uuid " + uuid.toString()
                                    + " of \"" + (shown ? file : twin).getFullPathName() + "\", which the " + libraryName + " library shows");

    if (! shown)
        filedFiles.insert_or_assign (uuid, twin);
}

void MediaManager::addLoadedEntry (juce::ValueTree)
{
}

DirectoryContentMonitor::ContentReader MediaManager::entryReader (const juce::Identifier& entryType)
{
    return [entryType] (const juce::File&, const juce::MemoryBlock& bytes, juce::String& whyNot)
    {
        return MediaEntry::parseFileBytes (bytes.getData(), bytes.getSize(), entryType, whyNot);
    };
}

void MediaManager::logCorrupted (const juce::File& file, const juce::String& whyNot) const
{
    VeltLogger::log (logSource, "Attempting to add corrupted file " + file.getFullPathName() + " to the " + libraryName + " library: "
                                    + (whyNot.isNotEmpty() ? whyNot : juce::String ("it cannot be read")));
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

namespace
{
    /** The text with each "%" and two hex digits read as that byte, the whole as UTF-8: the device
        names this program writes (and URLs) escape blanks, accents and the like so. The text as it
        stands when it holds none, or when the bytes are not UTF-8. */
    juce::String withPercentEscapesDecoded (const juce::String& text)
    {
        if (! text.containsChar ('%'))
            return text;

        juce::MemoryOutputStream bytes;
        const auto* raw = text.toRawUTF8();
        const auto length = std::strlen (raw);

        for (size_t i = 0; i < length; ++i)
        {
            const auto escaped = raw[i] == '%' && i + 2 < length;
            const auto high = escaped ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) raw[i + 1]) : -1;
            const auto low = escaped ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) raw[i + 2]) : -1;

            if (high >= 0 && low >= 0)
            {
                bytes.writeByte ((char) (high * 16 + low));
                i += 2;
            }
            else
            {
                bytes.writeByte (raw[i]);
            }
        }

        const auto* decoded = static_cast<const char*> (bytes.getData());
        const auto size = (int) bytes.getDataSize();

        if (std::memchr (decoded, 0, (size_t) size) != nullptr || ! juce::CharPointer_UTF8::isValidString (decoded, size))
            return text;

        return juce::String (juce::CharPointer_UTF8 (decoded), juce::CharPointer_UTF8 (decoded + size));
    }
}

juce::String MediaManager::nameFromDeviceUrl (const juce::URL& url)
{
    const auto fileName = url.toString (false).fromLastOccurrenceOf ("/", false, false);
    const auto name = fileName.containsChar ('_') ? fileName.upToLastOccurrenceOf ("_", false, false) : fileName;
    return withPercentEscapesDecoded (name);
}

bool MediaManager::hasLostItsLocalFile (const juce::ValueTree& entry)
{
    const auto url = MediaEntry::urlFromVar (entry.getProperty (MediaEntry::Ids::url));

    if (url.getScheme() != "file")
        return false;

    const auto file = url.getLocalFile();
    return file.getFullPathName().isEmpty() || ! file.existsAsFile();
}
