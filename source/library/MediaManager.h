#pragma once

#include "device/KiruMode.h"
#include "library/DirectoryContentMonitor.h"
#include "library/MediaLocations.h"

#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

/**
    The common base of the media managers: it keeps one kind of media on the computer in step with
    the program. Its monitor watches the kind's folders; every file found is recorded in the
    manager's MediaLocations (with the CRC-16 its scan job took) and handed to the subclass's
    library; files that have gone are dropped; a rename in the library re-sorts it.

    Everything here runs on the message thread. The scan jobs have already read, checksummed and
    parsed what changed, given each entry its URL and put each batch in the library's order (by the
    group the subclass files an entry under, then by name), so the message thread only links the
    entries in. The batches of a walk come while the pool reads the rest, and are taken in slices of
    about sliceBudgetMs, one per message, so the program stays responsive. The subclasses put each
    entry at its place in the name order, starting where the entry before it went, so taking an
    entry in costs the same in a small library as in a large one, and the sort at the end of a walk
    finds the library in order and moves nothing.

    The first removeMissingFiles checks every entry, and queues every item of the locations, whose
    local copies the slices check (the locations may hold files of an earlier run that have gone
    since); after that only the files the monitor found gone are looked at, so a change costs the
    same in a small library as in a large one.
*/
class MediaManager : public DirectoryContentMonitor::Listener,
                     public juce::ValueTree::Listener,
                     private juce::AsyncUpdater
{
public:
    ~MediaManager() override;

    //==============================================================================================
    // DirectoryContentMonitor::Listener

    /** The entries and local copies whose files are gone leave the library and the locations:
        the first time every one is checked (pruneLibrary, MediaLocations::removeMissingLocalFiles),
        later only those of the files the monitor found gone. */
    void removeMissingFiles() override;

    /** Queues the files for the slices that follow, behind those queued before (a file found
        again is filed again, as last found): a file without a uuid in its name is logged and
        skipped; any other is recorded with its URL and CRC, then handed to the library. Once the
        slices have taken in the last batch of a walk (or files handed here by any other caller),
        the library is sorted. */
    void fileAdded (const juce::Array<DirectoryContentMonitor::FoundFile>& files) override;

    //==============================================================================================
    // The subclass's part

    /** A copy of an item exists at `url` (a local file, or a copy on the device). */
    virtual void fileFound (const juce::URL& url, const juce::Uuid& uuid, int crc, KiruMode::ModeId mode) = 0;
    /** Reads a local file into the library. */
    virtual void addFileToLibrary (const juce::File& file) = 0;
    virtual void sortLibrary() = 0;
    /** Drops library entries whose local files are gone. */
    virtual void pruneLibrary() = 0;
    /** The tree type of the library's entries; the null identifier for a manager without one. */
    virtual juce::Identifier getEntryType() const = 0;

    /** Re-sorts when an entry of the library changes its "name". */
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    /** Notes an entry that another caller put out of the name order (a quick look: the last
        entry checked against the one before it, any other place taken as out of order), so that
        the sort at the end of a walk checks the library only when something may be out of order. */
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeRedirected (juce::ValueTree& redirected) override;

    //==============================================================================================
    /** Watches an existing folder (the caller makes it); see DirectoryContentMonitor. */
    void addWatchedFolder (const juce::File& folder);

    MediaLocations& getLocations() noexcept                 { return *locations; }
    DirectoryContentMonitor& getMonitor() noexcept          { return *monitor; }

    /** True while found files, or recorded copies, wait for their slice. */
    bool hasPendingFiles() const noexcept                   { return hasPendingFound() || ! uncheckedCopies.empty(); }

    /** How long one slice may take on the message thread before the rest is posted: half the
        20 ms a message may take, which leaves room for the rest of that message's turn. */
    static constexpr double sliceBudgetMs = 10.0;

    /** The group a found entry is filed under, from its file (a preset's mode from its folder);
        runs on a pool thread, so it may read only the file. */
    using GroupOf = std::function<int (const juce::File&)>;

protected:
    /** `logSource` and `libraryName` name the manager and its library in the corrupted-file
        line, "Attempting to add corrupted file <path> to the <libraryName> library: <reason>",
        and in the line of a second file with a uuid already filed,
        "Skipped "<path>": it has the uuid <uuid> of "<other path>", which the <libraryName>
        library shows" (the file named first is the one the library does not show). With a
        reader, the scan jobs also give each parsed entry its file's "url" and put each batch in
        the order it is taken in: by `groupOf` (all one group without it), then by name. */
    MediaManager (juce::ThreadPool& pool, const juce::String& extension, DirectoryContentMonitor::ContentReader reader,
                  const juce::Identifier& locationsType, juce::ValueTree locationsParent,
                  juce::String logSource = {}, juce::String libraryName = {}, GroupOf groupOf = {});

    /** Hands one found file to the library: content the scan parsed goes to addLoadedEntry (or is
        logged as corrupted, with the reason); a file the scan did not read goes through
        addFileToLibrary. */
    virtual void addFoundFileToLibrary (const DirectoryContentMonitor::FoundFile& found);

    /** Reads the file's entry of the entry type (MediaEntry::readFile) and hands it to
        addLoadedEntry; a file that does not load is logged as corrupted, with the reason. */
    void loadIntoLibrary (const juce::File& file);

    /** Takes an entry tree, loaded and carrying its file's "url", into the library. */
    virtual void addLoadedEntry (juce::ValueTree entryTree);

    /** Names the library's tree, whose entries a gone file may take with it, and listens to it
        for renames. The listener sits on the manager's own handle: one added through a temporary
        handle would go with the temporary. The subclass's destructor passes an invalid tree, so
        no rename reaches a half-destroyed manager. */
    void setLibraryTree (juce::ValueTree libraryTree);

    /** The reader of a scan job for files of the type: the tree of the file's XML when its root
        is of that type, else an invalid tree (a DTD or an entity declaration is refused). */
    static DirectoryContentMonitor::ContentReader entryReader (const juce::Identifier& entryType);

    /** Readies a batch of parsed entries on a pool thread: each gets its file's "url" and its
        group, and the batch goes in the order of the groups, then of the names as the library
        sorts them (sortChildrenByName), the path order kept among equals. */
    static DirectoryContentMonitor::BatchArranger entryArranger (GroupOf groupOf);

    /** The device-copy placeholder name: the URL text after its last "/", cut before its last "_"
        (each step keeps the whole text when the character is missing). */
    static juce::String nameFromDeviceUrl (const juce::URL& url);

    /** True for an entry whose "url" is a "file" URL with an empty path or no plain file at it
        (a folder of that name counts as gone); device copies and entries without a URL are kept. */
    static bool hasLostItsLocalFile (const juce::ValueTree& entry);

    std::unique_ptr<DirectoryContentMonitor> monitor;
    std::unique_ptr<MediaLocations> locations;

private:
    void handleAsyncUpdate() override;
    void takeSlice();
    void sortNow();
    void recordFoundFile (const DirectoryContentMonitor::FoundFile& found);
    void rememberFiledEntry (const juce::File& file, const juce::ValueTree& entryTree);
    /** Gives a loaded entry its file's URL (unless it has `urlText`, the one its scan job made)
        and hands it to addLoadedEntry; logs a second file of a uuid already filed. */
    void fileEntry (const juce::File& file, const juce::ValueTree& entryTree, const juce::String& urlText = {});
    void dropGoneFile (const juce::File& file);

    void logCorrupted (const juce::File& file, const juce::String& whyNot) const;

    struct PathHash
    {
        size_t operator() (const juce::String& path) const noexcept   { return std::hash<std::string_view>() (path.toRawUTF8()); }
    };

    struct UuidHash
    {
        size_t operator() (const juce::Uuid& uuid) const noexcept
        {
            return std::hash<std::string_view>() (std::string_view (reinterpret_cast<const char*> (uuid.getRawData()), 16));
        }
    };

    const juce::String logSource, libraryName;
    bool hasPendingFound() const noexcept                   { return pendingHead < pending.size(); }
    void dropPendingFilesWhere (const std::function<bool (const DirectoryContentMonitor::FoundFile&)>& gone);

    // Found files waiting for their slice, in the order they came: those from pendingHead on. A
    // vector, as a first scan queues thousands and the slices take them from the front.
    std::vector<DirectoryContentMonitor::FoundFile> pending;
    size_t pendingHead = 0;
    // The tree each local file (by path) was last loaded into: what leaves the library when the
    // file goes. Hashed: a lookup costs the same whatever the size of the library.
    std::unordered_map<juce::String, juce::ValueTree, PathHash> filedEntries;
    // The file each uuid was last filed from: a second file of the uuid is logged.
    std::unordered_map<juce::Uuid, juce::File, UuidHash> filedFiles;
    juce::ValueTree libraryRoot;
    bool checkedEverything = false;
    // A batch that ends a walk (or came from elsewhere) was queued: sort once the queue is taken in.
    bool sortDue = false;
    // Something may have put an entry out of the name order since the last sort.
    bool orderMayBeBroken = false;
    // The entry being filed at its place in the name order: its addition breaks nothing.
    juce::ValueTree fileInOrder;
    // Items whose local copies the slices have yet to check, once, after the first scan.
    std::vector<juce::Uuid> uncheckedCopies;

    JUCE_DECLARE_NON_COPYABLE (MediaManager)
};
