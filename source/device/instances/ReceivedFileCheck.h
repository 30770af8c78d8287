#pragma once

#include "device/commands/PelundFileFuncs.h"
#include "library/MediaLocations.h"

/**
    The file a copy from the device reads into, what went wrong with that read, and the checks
    the received file passes before it is taken.

    A copy from the device is taken only when its read did not fail (the command layer's outcome,
    or a file name no request can carry), and the received file exists, is not empty and parses
    as an item of the expected type ("PresetEntry" or "SongEntry") and uuid. A preset copied over
    its local file goes in through FileReplacement with CR LF line ends, and its location is
    renewed with the new file's CRC; a refused copy leaves the local file as it was. The received
    file is deleted either way, except a copy into a temporary file that passed, which the caller
    takes from there.

    The failure texts are for the user; the log keeps the command layer's detail. Logs as the
    transfer it serves ("DeviceMediaTransfer"), so that the log reads as one operation. Works on
    the "PresetLocations" of the device type's persistent tree through a wrapper of its own.
    Message thread only.
*/
class ReceivedFileCheck
{
public:
    /** Binds to the preset locations in the persistent tree (never creating). */
    void initialise (juce::ValueTree persistentTree);

    /** Forgets an earlier operation's read: no target, no failure. */
    void reset();
    /** The local file the pending copy reads into: the outcomes below count for it alone. */
    void expect (const juce::File& target)      { readTarget = target; }

    /** The command layer's outcome of a read (PelundComm::onFileReadStored): a failure for the
        target is kept, in a few words for the user, and the command layer's message logged. */
    void readStored (const juce::File& localFile, const PelundFileFuncs::ReadOutcome& outcome);
    /** The device could not be asked to open fileName for the read into localFile (a name no
        file request carries): a failure for the target, naming the file and why. */
    void openRefused (const juce::File& localFile, const juce::String& fileName);

    /** Why the received file is not the expected item, or the read's failure; ok when it is, with
        the file's text in `text`. Deletes nothing. */
    juce::Result checkReceived (const juce::Identifier& type, const juce::Uuid& uuid, const juce::File& target, juce::String& text) const;

    /** checkReceived for a read up to the root element's start tag (or a longer one): the root
        element alone, without its children, is checked, and given in `head`. */
    juce::Result checkReceivedHead (const juce::Identifier& type, const juce::Uuid& uuid, const juce::File& target, juce::ValueTree& head) const;

    /** The root element, with its attributes and none of its children, of the beginning of a
        file's text; an invalid tree when the text does not hold the root's start tag whole. */
    static juce::ValueTree parseHead (const juce::String& text);

    /** checkReceived for a preset; a target that fails it is deleted. */
    juce::Result completeCopyIntoTemporary (const juce::Uuid& uuid, const juce::File& target) const;
    /** checkReceived for a preset, then the target's text over localFile; the target is deleted. */
    juce::Result completeCopyIntoLocal (const juce::Uuid& uuid, const juce::File& localFile, const juce::File& target);

private:
    juce::Result checkReceivedPreset (const juce::Uuid& uuid, const juce::File& target, juce::String& text) const;
    juce::Result checkItem (const juce::Identifier& type, const juce::Uuid& uuid, const juce::File& target,
                            const std::function<juce::ValueTree (const juce::String& text)>& parse, juce::String& text) const;

    MediaLocations presetLocations { MediaLocations::Ids::PresetLocations };
    juce::File readTarget;                      // the pending copy's target
    juce::String readFailure;                   // what went wrong with its read, for the user
};
