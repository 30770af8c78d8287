#include "library/MediaManager.h"

#include "filenames/MediaFileNames.h"
#include "library/MediaEntry.h"
#include "library/PresetList.h"
#include "shell/VeltLogger.h"

#include <algorithm>
#include <cstring>
#include <iterator>

MediaManager::MediaManager (juce::ThreadPool& pool, const juce::String& extension, DirectoryContentMonitor::ContentReader reader,
                            const juce::Identifier& locationsType, juce::ValueTree locationsParent,
                            juce::String logSourceToUse, juce::String libraryNameToUse, GroupOf groupOf)
    : monitor (std::make_unique<DirectoryContentMonitor> (pool, extension, reader,
                                                          reader != nullptr ? entryArranger (std::move (groupOf))
                                                                            : DirectoryContentMonitor::BatchArranger())),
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

        if (removed.isEmpty())
            return;

        // The gone files are in path order, so a lookup is a binary search.
        dropPendingFilesWhere ([&removed] (const DirectoryContentMonitor::FoundFile& found)
                               { return std::binary_search (removed.begin(), removed.end(), found.file, DirectoryContentMonitor::pathBefore); });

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
    if (const auto filed = filedEntries.find (file.getFullPathName()); filed != filedEntries.end())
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
    filedEntries.insert_or_assign (file.getFullPathName(), entryTree);

    if (const auto uuid = MediaEntry (entryTree).getUuid(); ! uuid.isNull())
        filedFiles.insert_or_assign (uuid, file);
}

void MediaManager::fileAdded (const juce::Array<DirectoryContentMonitor::FoundFile>& files)
{
    // What was taken in from the front goes once it is half the queue: each file is moved once.
    if (pendingHead > 0 && pendingHead * 2 >= pending.size())
    {
        pending.erase (pending.begin(), pending.begin() + static_cast<std::ptrdiff_t> (pendingHead));
        pendingHead = 0;
    }

    // The first batch of a walk says how many may come: room for all of them now, not one step of
    // growth after another, each going over everything filed.
    if (const auto coming = static_cast<size_t> (monitor->getFilesOfWalkBeingTold()); coming > 0)
    {
        pending.reserve (pending.size() + coming);
        filedEntries.reserve (filedEntries.size() + coming);
        filedFiles.reserve (filedFiles.size() + coming);
        locations->reserveIndex (static_cast<int> (coming));
    }

    pending.insert (pending.end(), files.begin(), files.end());

    if (! monitor->isTellingPartOfAWalk())
        sortDue = true;

    if (hasPendingFound() || sortDue)
        triggerAsyncUpdate();
}

void MediaManager::handleAsyncUpdate()
{
    takeSlice();
}

void MediaManager::takeSlice()
{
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

    if (hasPendingFiles())
    {
        triggerAsyncUpdate();
        return;
    }

    // Sorting checks every entry: once a walk is taken in, not after each of its batches, and in a
    // message of its own, not at the end of a slice.
    if (sortDue && done > 0)
    {
        triggerAsyncUpdate();
        return;
    }

    if (sortDue)
    {
        sortDue = false;

        if (orderMayBeBroken)
            sortNow();
    }
}

void MediaManager::recordFoundFile (const DirectoryContentMonitor::FoundFile& found)
{
    // A file no scan job made has neither worked out yet.
    const auto uuid = found.urlText.isNotEmpty() ? found.uuid : uuidFromFileName (found.file.getFullPathName());

    if (uuid.isNull())
    {
        VeltLogger::log ("MediaManager", "Attempting to add " + found.file.getFullPathName() + ", which has no UUID, to the "
                                             + getEntryType().toString() + " locations");
        return;
    }

    locations->addUrlText (uuid, found.urlText.isNotEmpty() ? found.urlText : juce::URL (found.file).toString (true), found.crc);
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

    fileEntry (found.file, found.content, found.urlText);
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

void MediaManager::fileEntry (const juce::File& file, const juce::ValueTree& entryTree, const juce::String& urlText)
{
    MediaEntry entry (entryTree);

    // The scan job gave it its URL already, unless it was read here (or the file holds one).
    if (urlText.isEmpty() || entryTree.getProperty (MediaEntry::Ids::url).toString() != urlText)
        entry.setUrl (file);

    // Another file with the same uuid: where the library keeps one item per uuid, one of the two
    // files is not shown, and the log says which.
    const auto uuid = entry.getUuid();
    const auto other = uuid.isNull() ? filedFiles.end() : filedFiles.find (uuid);
    const auto twin = other != filedFiles.end() && other->second != file && other->second.existsAsFile() ? other->second : juce::File();
    const auto twinEntry = filedEntries.find (twin.getFullPathName());

    fileInOrder = entryTree;
    addLoadedEntry (entryTree);
    fileInOrder = {};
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

DirectoryContentMonitor::BatchArranger MediaManager::entryArranger (GroupOf groupOf)
{
    return [groupOf = std::move (groupOf)] (juce::Array<DirectoryContentMonitor::FoundFile>& batch)
    {
        struct Keyed
        {
            int group;
            juce::String name;
            int index;
        };

        std::vector<Keyed> keys;
        keys.reserve (static_cast<size_t> (batch.size()));

        for (int i = 0; i < batch.size(); ++i)
        {
            auto& found = batch.getReference (i);
            found.group = groupOf != nullptr ? groupOf (found.file) : 0;

            // Fresh from the parse and shared with no one: the pool may still set it.
            if (found.content.isValid() && found.urlText.isNotEmpty())
                found.content.setProperty (MediaEntry::Ids::url, found.urlText, nullptr);

            keys.push_back ({ found.group, found.content.getProperty (SharedIds::name).toString(), i });
        }

        std::stable_sort (keys.begin(), keys.end(), [] (const Keyed& a, const Keyed& b)
        {
            if (a.group != b.group)
                return a.group < b.group;

            return a.name.compareNatural (b.name, false) < 0;
        });

        juce::Array<DirectoryContentMonitor::FoundFile> arranged;
        arranged.ensureStorageAllocated (batch.size());

        for (const auto& key : keys)
            arranged.add (std::move (batch.getReference (key.index)));

        batch.swapWith (arranged);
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
    // What it holds already was put there by others: the entries themselves, or lists of them.
    const auto holdsTwoEntries = [this] (const juce::ValueTree& t) { return t.getNumChildren() > 1 && t.getChild (1).hasType (getEntryType()); };
    orderMayBeBroken = holdsTwoEntries (libraryRoot)
                    || std::any_of (libraryRoot.begin(), libraryRoot.end(), holdsTwoEntries);
}

void MediaManager::sortNow()
{
    sortLibrary();
    // The sort's own moves said otherwise.
    orderMayBeBroken = false;
}

void MediaManager::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (orderMayBeBroken || child == fileInOrder || ! child.hasType (getEntryType()))
        return;

    const auto count = parent.getNumChildren();

    // Appended: in order when it does not go before the entry ahead of it. Found anywhere else
    // would take a search; it is simply taken as out of order.
    if (parent.getChild (count - 1) != child || (count > 1 && sortsBeforeByName (child, parent.getChild (count - 2))))
        orderMayBeBroken = true;
}

void MediaManager::valueTreeChildOrderChanged (juce::ValueTree&, int, int)
{
    orderMayBeBroken = true;
}

void MediaManager::valueTreeRedirected (juce::ValueTree&)
{
    orderMayBeBroken = true;
}

void MediaManager::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    if (changed.getType() == getEntryType() && property == SharedIds::name)
        sortNow();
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
