/*
 * Judges whether a file copied from the device is the item that was asked for, and puts an
 * accepted preset in place. A read's outcome comes first: readStored and openRefused keep a
 * failure text, but only for the file named as the pending target, and reset clears it before
 * another operation. The checks all run through checkItem, which reports that kept failure before
 * it looks at the file. The two completeCopy methods then act on the verdict, deleting the
 * received file or writing its text over the local one.
 */
#include "device/instances/ReceivedFileCheck.h"

#include "comm/Crc16.h"
#include "device/KiruFileRequest.h"
#include "library/MediaEntry.h"
#include "library/PresetEntry.h"
#include "shell/FileReplacement.h"
#include "shell/VeltLogger.h"

namespace
{
    void logReceivedFile (const juce::String& text)
    {
        VeltLogger::log ("DeviceMediaTransfer", text);
    }

    // Brings every line end to a single LF first, so that an existing CR LF is not doubled:
    // "a\r\nb\rc\n" becomes "a\r\nb\r\nc\r\n".
    juce::String withCrLf (const juce::String& text)
    {
        return text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n').replace ("\n", "\r\n");
    }
}

void ReceivedFileCheck::initialise (juce::ValueTree persistentTree)
{
    presetLocations.attachExisting (persistentTree);
}

void ReceivedFileCheck::reset()
{
    readTarget = juce::File();
    readFailure = {};
}

void ReceivedFileCheck::readStored (const juce::File& localFile, const PelundFileFuncs::ReadOutcome& outcome)
{
    // A late outcome of some other read must not spoil the pending copy. A written outcome stores
    // nothing, and it does not clear a failure kept earlier either.
    if (localFile != readTarget || outcome.kind == PelundFileFuncs::ReadOutcome::written)
        return;

    // The user hears what went wrong in a few words; the log keeps the command layer's detail.
    logReceivedFile ("the read failed: " + outcome.message);

    switch (outcome.kind)
    {
        case PelundFileFuncs::ReadOutcome::openFailed:      readFailure = "Kiru could not open its copy"; break;
        case PelundFileFuncs::ReadOutcome::nothingReceived: readFailure = "nothing arrived from Kiru"; break;
        case PelundFileFuncs::ReadOutcome::writeFailed:     readFailure = "the copy could not be saved on this computer"; break;
        // The one kind whose message reaches the user unchanged.
        case PelundFileFuncs::ReadOutcome::tooLarge:        readFailure = outcome.message; break;
        case PelundFileFuncs::ReadOutcome::transferFailed:
        case PelundFileFuncs::ReadOutcome::written:
        default:                                            readFailure = "the transfer from Kiru broke off"; break;
    }
}

void ReceivedFileCheck::openRefused (const juce::File& localFile, const juce::String& fileName)
{
    if (localFile != readTarget)
        return;

    const auto refusal = KiruFileRequest::refusalOf (fileName);
    readFailure = "Kiru cannot be asked for " + fileName + (refusal.isNotEmpty() ? ": the name " + refusal : juce::String());
}

juce::Result ReceivedFileCheck::checkReceivedPreset (const juce::Uuid& uuid, const juce::File& target, juce::String& text) const
{
    return checkReceived (PresetEntry::Ids::treeType, uuid, target, text);
}

juce::Result ReceivedFileCheck::checkReceived (const juce::Identifier& type, const juce::Uuid& uuid, const juce::File& target,
                                               juce::String& text) const
{
    return checkItem (type, uuid, target, [] (const juce::String& whole) { return MediaEntry::parseFileText (whole); }, text);
}

juce::Result ReceivedFileCheck::checkReceivedHead (const juce::Identifier& type, const juce::Uuid& uuid, const juce::File& target,
                                                   juce::ValueTree& head) const
{
    juce::String text;
    // The parser fills head before the type and uuid are compared, so a file refused afterwards
    // would leave its root there; the failure branch empties it again.
    const auto result = checkItem (type, uuid, target, [&head] (const juce::String& start) { return head = parseHead (start); }, text);

    if (result.failed())
        head = {};

    return result;
}

juce::ValueTree ReceivedFileCheck::parseHead (const juce::String& text)
{
    // The tag's length is counted in UTF-8 bytes, not characters, so the text is cut as bytes and
    // decoded again; names with accents would otherwise shift the cut.
    const auto utf8 = text.toRawUTF8();
    const PelundFileFuncs::Bytes bytes (utf8, utf8 + text.getNumBytesAsUTF8());
    const auto length = PelundFileFuncs::rootStartTagLength (bytes);

    if (length < 2)
        return {};

    // The start tag closed where it ends: an element of its attributes alone.
    auto start = juce::String::fromUTF8 ((const char*) bytes.data(), (int) length);

    // An opening tag such as <SongEntry uuid="x"> becomes <SongEntry uuid="x"/>, which parses
    // without the rest of the file; a tag that closes itself is kept.
    if (! start.endsWith ("/>"))
        start = start.dropLastCharacters (1) + "/>";

    return MediaEntry::parseFileText (start);
}

juce::Result ReceivedFileCheck::checkItem (const juce::Identifier& type, const juce::Uuid& uuid, const juce::File& target,
                                           const std::function<juce::ValueTree (const juce::String& text)>& parse,
                                           juce::String& text) const
{
    const auto kind = type == PresetEntry::Ids::treeType ? juce::String ("preset") : juce::String ("song");

    // Goes before the file tests, since a broken read can also leave a missing or empty file, and
    // their messages would hide the cause.
    if (readFailure.isNotEmpty())
        return juce::Result::fail (readFailure);

    if (! target.existsAsFile())
        return juce::Result::fail ("nothing was received from the device");

    if (target.getSize() == 0)
        return juce::Result::fail ("the device's copy is empty");

    // The text is handed out even when a later test fails, so callers use it only after an ok
    // result.
    text = target.loadFileAsString();
    const auto received = parse (text);

    if (! received.hasType (type))
        return juce::Result::fail ("the device's copy is no " + kind);

    if (juce::Uuid (received[MediaEntry::Ids::uuid].toString()) != uuid)
        return juce::Result::fail ("the device's copy is another " + kind);

    return juce::Result::ok();
}

juce::Result ReceivedFileCheck::completeCopyIntoTemporary (const juce::Uuid& uuid, const juce::File& target) const
{
    juce::String text;
    const auto received = checkReceivedPreset (uuid, target, text);

    if (received.failed())
        target.deleteFile();

    return received;
}

juce::Result ReceivedFileCheck::completeCopyIntoLocal (const juce::Uuid& uuid, const juce::File& localFile, const juce::File& target)
{
    juce::String text;
    auto result = checkReceivedPreset (uuid, target, text);

    if (result.wasOk())
    {
        if (const auto written = FileReplacement::replaceWithText (localFile, withCrLf (text)); written.failed())
            result = juce::Result::fail ("cannot replace " + localFile.getFullPathName() + ": " + FileReplacement::reasonOf (written));
    }

    // The text is already in memory, so the received file can go whether the replacement worked or
    // not.
    target.deleteFile();

    if (result.failed())
    {
        logReceivedFile ("the local copy stays as it was: " + localFile.getFullPathName());
        return result;
    }

    const juce::URL url (localFile);
    // The old entry goes first, so that the location carries the new CRC. That CRC is taken from
    // the file as written, with its CR LF line ends, and can differ from that of the bytes
    // received.
    presetLocations.removeUrl (uuid, url);
    presetLocations.addUrl (uuid, url, Crc16().calculateForFile (localFile));
    return result;
}
