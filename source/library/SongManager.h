#pragma once

#include "library/MediaManager.h"
#include "library/SongLibrary.h"
#include "library/SongNameCheck.h"

#include <functional>

class KiruDeviceProperties;
class PresetLibrary;
class SongEntry;
struct LibraryContext;

/**
    Keeps the song library in step with the ".veltsong" files of the watched folders and with the
    device's listings: each copy is recorded in "SongLocations"; a local file is loaded into the
    library (replacing the entry of the same uuid); a song known only on the device gets a stub
    named after its file; songs whose local files are gone are dropped; the library stays sorted by
    name. The scan jobs parse the files; one that is no song XML, or is refused for holding a DTD or
    an entity declaration, is logged as corrupted and stays out of the library.
*/
class SongManager : public MediaManager
{
public:
    /** The locations bind to the given "SongLocations" tree (or its child of that type) without
        making one; the library binds to the "SongLibrary" tree, made as a child when missing. */
    SongManager (juce::ValueTree songLocationsTree, juce::ValueTree songLibraryTree, juce::ThreadPool& pool);
    ~SongManager() override;

    /** Records the copy; a local file is loaded, a device copy whose uuid the library lacks
        becomes a stub: a new song with the URL, the uuid and the file name's text before its last
        "_" as its name. The mode is not used. */
    void fileFound (const juce::URL& url, const juce::Uuid& uuid, int crc, KiruMode::ModeId mode) override;
    void fileFound (const juce::URL& url, const juce::Uuid& uuid, int crc)   { fileFound (url, uuid, crc, KiruMode::Invalid); }
    void addFileToLibrary (const juce::File& file) override;
    void sortLibrary() override                         { library.sortSongs(); }
    void pruneLibrary() override;
    juce::Identifier getEntryType() const override      { return entryType; }

    SongLibrary& getLibrary() noexcept                  { return library; }

    static inline const juce::Identifier entryType { "SongEntry" };
    static inline const juce::Identifier locationsType { "SongLocations" };

    //==============================================================================================
    // Song actions (SongManagerActions.cpp): what the views do with songs together with the device.
    // They keep no state of their own: it lives in the caller's LibraryContext and in the trees its
    // wrappers are bound to. The device is asked only through properties of its tree, and answers
    // by toggling "songPullComplete" or "triggerLoadSongComplete". Message thread only.

    /** Binds the context's wrappers to the children of `root` (the device type's run-time tree;
        `unusedTree` is not read) and the run-time root above it, and installs the callbacks that
        finish a pull, a load or a save, the quit hold while one is pending (once per context),
        and the give-up when the device disconnects with a pull or load pending. */
    static void bindViewModel (LibraryContext& context, juce::ValueTree unusedTree, juce::ValueTree root);

    using Hook = std::function<void()>;
    /** Asks whether to save; calls the continuation with the answer. */
    using SaveRequester = std::function<void (std::function<void (bool)>)>;
    /** Asks whether to overwrite the library song of that name: calls ok or cancel. */
    using OverwriteConfirm = std::function<void (const juce::String& name, Hook ok, Hook cancel)>;
    /** Asks whether to replace the unsaved song on the device; calls the continuation to go on. */
    using NewSongConfirm = std::function<void (const juce::String& name, Hook proceed)>;

    /** Saves the device's current song into the library: keeps onBusy and onDone in the context,
        asks the requester, and on yes (after the overwrite question, asked only when the library
        holds a song of the edit song's name and nothing was loaded or saved since the device
        connected) calls onBusy, pulls the song and then toggles "saveEditBufferToLibrary". Once
        the edit buffer has answered (saveStatus, which becomes the context's failure) and every
        holder of the flags has heard it, onDone is called. Overwriting a namesake that is not
        read-only gives the edit song its uuid, so the save writes over that song. */
    static void makeSongCallbacks (LibraryContext& context, SaveRequester requester, Hook onBusy,
                                   OverwriteConfirm overwriteConfirm, Hook onDone);

    /** Requests a pull of the device's song; `action` (replacing an earlier one) runs when the
        device reports it complete. Marks the buffer loaded or saved since the connection. */
    static void pullSongThen (LibraryContext& context, Hook action);

    /** Puts a library song into the device's song slot: the slot's file name (the song's name
        on the device: KiruFileRequest::deviceFileNameFor of its local file's name, or its device
        url's last segment), the slot assign and select (each heard once), the song's name, tempo
        and key, each mode's preset in the order Drums, Bass, Chords, Lead, then the load's
        completion request. A song known only on the device keeps the device's presets, tempo and
        key; a song pull follows its load, so that the device tree learns what it plays. */
    static void loadSongOnDevice (const juce::ValueTree& song, juce::ValueTree root);

    /** "songName", and but for a device-only song "tempo", "scale" (1 minor, 0 major) and
        "rootNote" (the key's pitch class, -1 when unknown); none heard by `device` itself. */
    static void sendSongInfo (KiruDeviceProperties& device, const SongEntry& song);

    /** The mode's preset: the library preset named by the song's reference (its patch's CRC, its
        name and the mode's default mix); nothing for a device-only song, whose presets the device
        holds. A preset the library lacks gives an invalid patch tree and an empty name. */
    static void sendModePreset (const SongEntry& song, KiruDeviceProperties& device,
                                const PresetLibrary& presets, KiruMode::ModeId mode);

    /** The whole song to the device bound at `root`, in this order: the controls locked (heard
        even when already locked), the song erased, its information, the loop CRCs requested, the
        synth parts reloaded, the controls unlocked (heard even when already unlocked), and the
        load's completion request (heard by every wrapper). */
    static void sendWholeSong (const juce::ValueTree& song, juce::ValueTree root);

    /** sendWholeSong with the load pending in the context, then asks the edit buffer to take the
        song's metadata and marks it loaded since the connection. */
    static void sendSongToDevice (LibraryContext& context, const juce::ValueTree& song);

    /** Sets the song's key (its flat name) and scale (1 "Natural Minor", anything else "Major",
        from the "tonal" list of the tuning library) and retunes the Bass, Chords and Lead presets
        among `presets` to them; Drums presets and presets of no play mode are left alone. */
    static void applyScaleAndKey (const juce::ValueTree& song, int scale, const juce::String& key,
                                  const juce::ValueTree& tuningLibrary, const juce::Array<juce::ValueTree>& presets);

    /** The edit-buffer song at `root` when `song` is the song on the device: the edit song
        itself, or the library song of the device song's name; else an invalid tree. */
    static juce::ValueTree deviceSongOf (const juce::ValueTree& song, const juce::ValueTree& root);

    /** A key and scale a dialog sets on a song: applyScaleAndKey on the song, retuning the
        device's presets (and the edit song of a library song on the device) only when the song
        is the one on the device. */
    static void applyScaleAndKeyToSong (const juce::ValueTree& song, int scale, const juce::String& key, const juce::ValueTree& root);

    /** Takes nothing from one song into the other, whatever they hold. */
    static void syncSongSettings (const juce::ValueTree& source, const juce::ValueTree& target,
                                  const juce::ValueTree& tuningLibrary);

    /** Puts a made song on the device and calls the continuation once with the outcome; a view
        gives SongDeviceSender's send (the device instances stand a floor above this library).
        The continuation reaches the context: it is called only while the context lives. */
    using SongSend = std::function<void (const juce::ValueTree& song, std::function<void (const juce::Result&)> sent)>;

    /** A new song under the first free name of "New Song": when the edit buffer holds unsaved
        changes, `confirm` is asked first and the song is made only when it proceeds. */
    static void newSong (LibraryContext& context, NewSongConfirm confirm, Hook onBusy, Hook onDone, SongSend send);

    /** A new song of that name with a fresh uuid and the default presets, in its own key and
        scale, written into the user's songs folder, added to the library and put on the device
        by `send` (when set); then onDone is called. A song whose file cannot be written is not
        made, and one that does not reach the device stays made: the context's failure says
        which and why. A sent song's metadata is asked of the device for the edit buffer, which
        is marked loaded since the connection. */
    static void createNewSong (LibraryContext& context, const juce::String& name, SongSend send);

    /** Points each mode of the song at the first preset of that mode's list named as the mode's
        default factory preset ("Studio Kit", "Round Bass", "Soft Keys", "Clear Lead"); a mode
        whose list has none keeps its reference. */
    static void setDefaultPresets (LibraryContext& context, const juce::ValueTree& song);

    /** Whether the song's name may be stored: not empty, not a read-only library song's, and no
        other library song's unless it is the song's own unchanged name. */
    static SongNameCheck validateSongName (const LibraryContext& context, const juce::ValueTree& song,
                                           const juce::String& previousName);

protected:
    void addLoadedEntry (juce::ValueTree entryTree) override;

private:
    SongLibrary library;
};
