#pragma once

#include "device/instances/DeviceMediaTransfer.h"

#include <deque>
#include <functional>
#include <set>

/**
    Gives the items only the connected device holds the names inside their files. A listing names
    files, and a file's name need not carry its item's: the device or another program may have
    written "DeviceLead_<uuid>.veltpreset" for the preset "Device Lead". An item of the preset or
    song library whose URL is a "kiru://" one of the connected device (its stand-in, made from
    the file name) is

        known       when a name was read from that copy before (MediaLocations::getCopyName,
                    kept in "app.properties" with the copy and forgotten when the copy's CRC
                    changes): refresh gives it to the entry at once
        unknown     otherwise: refresh queues the copy, and the copies are read one at a time
                    (DeviceMediaTransfer::readNameFromDevice), each name given to its entry and
                    kept with the copy

    A renamed entry moves to its place in its list's name order (taken out and put back, so no
    sort of the whole list follows each name). Reads run only while `mayRead` says so (the
    directory sync is idle: a read waits behind no listing and holds up none) and the link is
    USB, as every transfer; a read waits for the one before it, so another transfer waits for
    one file at most. A copy whose read failed is not asked for again in this connection. A
    disconnect drops the queue; the next connection's refresh queues again what is still unknown.

    Message thread only, as the libraries and the transfer.
*/
class DeviceNameReader
{
public:
    /** `mayRead` is asked before each read; refresh is called again when it may have changed. */
    explicit DeviceNameReader (std::function<bool()> mayRead);
    ~DeviceNameReader();

    /** The device type's trees; binds the transfer on its first read. */
    void setTrees (juce::ValueTree persistentTree, juce::ValueTree runtimeTree);

    /** Names the connected device's items whose names are known, queues the others, and starts
        the next read when none runs. */
    void refresh();

    /** Forgets the queue and what was tried: the connection is over. */
    void stop();

    int getQueuedCount() const noexcept         { return (int) queue.size(); }
    bool isReading() const noexcept             { return reading; }

    /** Gives the entry the name, at its place in its parent's name order. */
    static void renameInPlace (juce::ValueTree entry, const juce::String& name);

private:
    struct Copy
    {
        juce::Identifier type;
        juce::Uuid uuid;
        juce::String urlText;
    };

    void visitDeviceOnlyItems (const juce::String& serial, const std::function<void (juce::ValueTree, MediaLocations&)>& visit);
    void readNext();
    void named (const Copy& copy, const juce::Result& result, const juce::String& name);
    juce::ValueTree findEntry (const Copy& copy) const;
    bool linkAllowsReading() const;

    std::function<bool()> mayRead;
    juce::ValueTree persistentTree, runtimeTree;
    std::unique_ptr<DeviceMediaTransfer> transfer;
    std::deque<Copy> queue;
    std::set<juce::String> seen;                // URL texts queued or read in this connection
    bool reading = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeviceNameReader)
    JUCE_DECLARE_NON_COPYABLE (DeviceNameReader)
};
