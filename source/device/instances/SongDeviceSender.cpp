#include "device/instances/SongDeviceSender.h"

#include "library/PresetList.h"
#include "library/SongEntry.h"
#include "library/SongManager.h"
#include "shell/VeltLogger.h"

#include <algorithm>
#include <memory>

namespace
{
    const juce::Identifier& loopsChangedId (KiruMode::ModeId mode)
    {
        using Ids = KiruDeviceProperties::Ids;
        switch (mode)
        {
            case KiruMode::Drums:  return Ids::drumsLoopsChanged;
            case KiruMode::Bass:   return Ids::bassLoopsChanged;
            case KiruMode::Chords: return Ids::chordsLoopsChanged;
            default:               return Ids::leadLoopsChanged;
        }
    }

    void log (const juce::String& text)
    {
        VeltLogger::log ("SongDeviceSender", text);
    }
}

SongDeviceSender::SongDeviceSender (int quitHoldBoundMs)
    : quitHold ("the song's send to the device", quitHoldBoundMs)
{
    quitHold.isBusy = [this] { return busy; };
}

SongDeviceSender::~SongDeviceSender()
{
    // What the transfer still calls back reaches nothing of this sender.
    onDone = nullptr;
}

void SongDeviceSender::initialise (juce::ValueTree persistentTree, juce::ValueTree runtime)
{
    runtimeTree = runtime;
    transfer.initialise (persistentTree, runtime);
    device.attachExisting (runtime);
    comm.attachExisting (runtime);
    presetLibrary.attachExisting (runtime);
    presetLocations.attachExisting (persistentTree);
    quitHold.attach (runtime);

    // The slot's writes are done when the link has reached the completion marker queued after
    // them; a device that goes before then never reaches it.
    device.onTriggerLoadSongComplete = [this]
    {
        if (std::exchange (awaitingSlot, false))
            finish (juce::Result::ok());
    };
    device.setListening (true);
    comm.onConnectedStatus = [this] (ConnectionStatus status)
    {
        if (awaitingSlot && status != ConnectionStatus::connected)
        {
            awaitingSlot = false;
            finish (juce::Result::fail ("The device disconnected before the song's slot was set"));
        }
    };
    comm.setListening (true);
}

std::vector<KiruMode::ModeId> SongDeviceSender::partsWithLoops (const juce::ValueTree& songTree) const
{
    std::vector<KiruMode::ModeId> parts;
    const SongEntry entry (songTree);

    KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode)
    {
        const auto loop = entry.getMode (mode).getLoopData();
        if ((int) loop.getProperty (KiruLoopData::Ids::writeIndex, 0) > 0
            && loop.getProperty (KiruLoopData::Ids::eventData).toString().isNotEmpty())
            parts.push_back (mode);
    });

    return parts;
}

std::vector<std::pair<KiruMode::ModeId, juce::ValueTree>> SongDeviceSender::presetsTheDeviceLacks (const juce::ValueTree& songTree) const
{
    std::vector<std::pair<KiruMode::ModeId, juce::ValueTree>> lacking;
    const SongEntry entry (songTree);
    const auto serial = comm.getHardwareSerialNumber();

    KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode)
    {
        const auto uuid = entry.getPresetFile (mode);
        if (uuid.isNull() || presetLocations.isOnDevice (uuid, serial))
            return;

        const auto preset = PresetList (presetLibrary.getListForMode (mode)).findByUuid (uuid);
        if (preset.isValid() && presetLocations.hasLocalFile (uuid))
            lacking.emplace_back (mode, preset);
        else
            log ("the song names a preset the library does not hold as a file; the device keeps what it has: "
                 + entry.getPresetFileName (mode));
    });

    return lacking;
}

void SongDeviceSender::send (const juce::ValueTree& songTree, std::function<void()> onStart, Done done)
{
    if (busy)
    {
        log ("send refused: another send is still running");
        if (done)
            done (juce::Result::fail ("another send is still running"));
        return;
    }

    busy = true;
    song = songTree;
    deviceId = comm.getHardwareSerialNumber();
    onDone = std::move (done);
    presetsToSend = presetsTheDeviceLacks (song);

    transfer.sendSongFileToDevice (song, deviceId, std::move (onStart), [this] (const juce::Result& result)
    {
        if (result.failed())
            return finish (juce::Result::fail ("The song's file did not reach the device: " + result.getErrorMessage()));

        sendLoops();
        sendNextPreset();
    });
}

void SongDeviceSender::sendOnItsOwn (juce::ValueTree persistentTree, juce::ValueTree runtime, const juce::ValueTree& songTree,
                                     std::function<void()> onStart, Done done)
{
    auto sender = std::make_shared<SongDeviceSender>();
    sender->initialise (persistentTree, runtime);

    sender->send (songTree, std::move (onStart), [sender, done = std::move (done)] (const juce::Result& result)
    {
        // Let go only after the call that reports the end has returned into the sender.
        juce::MessageManager::callAsync ([keep = sender] {});

        if (done)
            done (result);
    });
}

void SongDeviceSender::sendLoops()
{
    const SongEntry entry (song);
    const auto withLoops = partsWithLoops (song);

    // As the song actions put a song on the device: the controls locked, the device's song (every
    // part's loop) erased, then the song's own loops, so that no part keeps the previous song's.
    device.setForced (KiruDeviceProperties::Ids::deviceUiLock, true, false);
    device.eraseSong();

    KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode)
    {
        // The device tree holds what the device now holds: an empty part's loop as the song has it.
        KiruLoopData from;
        from.attachExisting (entry.getMode (mode).getLoopData());
        auto& to = device.getLoopData (mode);
        to.setWriteIndex (from.getWriteIndex());
        to.setRecordStartTime (from.getRecordStartTime());
        to.setRecordStopTime (from.getRecordStopTime());
        to.setLastEventTime (from.getLastEventTime());
        to.setNBars ((uint16_t) from.getNBars());
        to.setEventData (from.getEventData());
        to.setEventDataCrc (from.getEventDataCrc());

        // The link sends the part's loop (its metadata, then its events) from the device tree.
        if (std::find (withLoops.begin(), withLoops.end(), mode) != withLoops.end())
            device.toggleBool (loopsChangedId (mode), false);
    });

    device.setForced (KiruDeviceProperties::Ids::deviceUiLock, false, false);
}

void SongDeviceSender::sendNextPreset()
{
    if (presetsToSend.empty())
    {
        // Last, the slot: the device loads the song it now holds whole.
        awaitingSlot = true;
        SongManager::loadSongOnDevice (song, runtimeTree);
        return;
    }

    const auto [mode, preset] = presetsToSend.front();
    presetsToSend.erase (presetsToSend.begin());

    transfer.sendPresetToDevice (mode, preset, deviceId, {}, [this, name = preset.getProperty ("name").toString()] (const juce::Result& result)
    {
        if (result.failed())
            return finish (juce::Result::fail ("The preset " + name + " did not reach the device: " + result.getErrorMessage()));

        sendNextPreset();
    });
}

void SongDeviceSender::finish (const juce::Result& result)
{
    busy = false;
    awaitingSlot = false;
    presetsToSend.clear();

    if (result.failed())
        log (result.getErrorMessage());

    // Before onDone, which may end this sender's owner; the quit goes on at its next check.
    quitHold.workEnded();

    if (auto done = std::exchange (onDone, {}))
        done (result);
}
