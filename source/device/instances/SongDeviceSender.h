#pragma once

#include "comm/state/CommProperties.h"
#include "device/KiruDeviceProperties.h"
#include "device/instances/DeviceMediaTransfer.h"
#include "library/MediaLocations.h"
#include "library/PresetLibrary.h"
#include "shell/QuitHold.h"

#include <functional>
#include <utility>
#include <vector>

/**
    Puts a song that is on this computer on the connected device whole, one step after the other:
    its file into "/Songs"; the device's song erased, as the song actions do, under the locked
    controls, and the loop of every part that holds events (written into the device tree's loop
    of that part, which the link sends), so that the device's loops are the song's, its empty
    parts empty too (the device tree's loops follow); each preset the song names that the library
    holds and the device lacks (DeviceMediaTransfer::sendPresetToDevice); last the song into its
    slot (SongManager::loadSongOnDevice), done when the link has reached the completion marker
    queued after the slot's writes. The first step that fails ends the send (a device that goes
    while the slot is written fails it too): onDone gets its failure and nothing after it is asked
    of the device. The loops leave before the first preset's completion marker, the link's queue
    being in order.

    A quit requested while a send runs waits for its end (QuitHold), at most quitBoundMs, so that
    the device is not left with part of a song; after the bound the quit goes on.

    One send at a time (a second is refused at once). Message thread only; the link's answers
    arrive there.
*/
class SongDeviceSender
{
public:
    using Done = std::function<void (const juce::Result&)>;

    /** The longest a quit waits for a send: a song's file and its presets take seconds over the
        serial link; this leaves room for a slow link without keeping a user who quit waiting long. */
    static constexpr int quitBoundMs = 30000;

    explicit SongDeviceSender (int quitHoldBoundMs = quitBoundMs);
    ~SongDeviceSender();

    /** Binds to the device type's trees, as DeviceMediaTransfer::initialise; the quit hold to the
        run-time root above the run-time tree. */
    void initialise (juce::ValueTree persistentTree, juce::ValueTree runtimeTree);

    /** onStart: called when the send starts (not for a refused one). */
    void send (const juce::ValueTree& songTree, std::function<void()> onStart, Done onDone);

    /** A send by a sender of its own, bound to the two trees, that lives until its send has
        ended (let go after onDone has returned), whether or not its caller is still there: a
        view that starts it may close meanwhile, and onDone should then reach nothing of it. */
    static void sendOnItsOwn (juce::ValueTree persistentTree, juce::ValueTree runtimeTree, const juce::ValueTree& songTree,
                              std::function<void()> onStart, Done onDone);

    bool isBusy() const noexcept                        { return busy; }

    /** The parts whose loops hold events, and the presets a send of the song would add. */
    std::vector<KiruMode::ModeId> partsWithLoops (const juce::ValueTree& songTree) const;
    std::vector<std::pair<KiruMode::ModeId, juce::ValueTree>> presetsTheDeviceLacks (const juce::ValueTree& songTree) const;

private:
    void sendLoops();
    void sendNextPreset();
    void finish (const juce::Result& result);

    DeviceMediaTransfer transfer;
    KiruDeviceProperties device { KiruDeviceProperties::Ids::treeType };
    CommProperties comm;
    PresetLibrary presetLibrary;
    MediaLocations presetLocations { MediaLocations::Ids::PresetLocations };
    juce::ValueTree runtimeTree;

    juce::ValueTree song;
    juce::String deviceId;
    std::vector<std::pair<KiruMode::ModeId, juce::ValueTree>> presetsToSend;
    Done onDone;
    bool busy = false;
    bool awaitingSlot = false;
    QuitHold quitHold;

    JUCE_DECLARE_NON_COPYABLE (SongDeviceSender)
};
