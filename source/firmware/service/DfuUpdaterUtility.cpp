/*
 * Updates a device in DFU mode by running dfu-util once per step. install checks the HEX file,
 * writes each memory segment to a file of its own, finds the device, reads its option bytes,
 * flashes the segments, and finally writes the option bytes back with new boot addresses. The
 * steps share members: findDevice sets the device id and alt settings the later runs are addressed
 * with, and readOptionBytes fills the block that install changes and writeOptionBytes sends. They
 * therefore work only in that order.
 */
#include "firmware/service/DfuUpdaterUtility.h"

#include "shell/FileReplacement.h"
#include "shell/SystemFolders.h"

#include <sys/stat.h>

namespace
{
    // The decimal number at the start of `text`; 0 when there is none.
    int leadingNumber (const juce::String& text)
    {
        return text.initialSectionContainingOnly ("0123456789").getIntValue();
    }

    // The closing quote is left out, so the value need only begin this way: "@Internal Flash" also
    // matches a name that goes on with a memory layout.
    bool nameIs (const juce::String& line, const juce::String& key, const juce::String& value)
    {
        return line.contains (key + "=\"" + value);
    }
}

DfuUpdaterUtility::DfuUpdaterUtility()
    : FirmwareUpdaterUtility ("DFU", "dfu-util-win/dfu-util.exe")
{
}

DfuUpdaterUtility::~DfuUpdaterUtility()
{
    // The folder of the last install is kept until the next one or until here.
    if (workingFolder != juce::File())
        workingFolder.deleteRecursively();
}

void DfuUpdaterUtility::parseDeviceListLine (const juce::String& line)
{
    if (! line.startsWith ("Found DFU"))
        return;

    // Has to stand before the flash test below: that one sets flashAltSetting, and a device whose
    // flash line comes first would then get no id. Once the flash setting is known the id no
    // longer changes.
    if (flashAltSetting == -1 && nameIs (line, "serial", "STM32FxSTM32"))
    {
        const auto open = line.indexOfChar ('[');
        deviceId = open < 0 ? juce::String() : line.substring (open + 1).upToFirstOccurrenceOf ("]", false, false);
    }

    // The first matching line wins. In "alt=1, name=..." the digits after "alt=" give 1.
    if (optionBytesAltSetting == -1 && nameIs (line, "name", "@Option Bytes"))
        optionBytesAltSetting = leadingNumber (line.fromFirstOccurrenceOf ("alt=", false, false));

    if (flashAltSetting == -1 && nameIs (line, "name", "@Internal Flash"))
        flashAltSetting = leadingNumber (line.fromFirstOccurrenceOf ("alt=", false, false));
}

bool DfuUpdaterUtility::findDevice()
{
    // -1 means not found yet, since 0 is a valid alt setting.
    flashAltSetting = optionBytesAltSetting = -1;
    juce::StringArray lines;

    const auto code = runTool ({ "-l" }, [&] (const juce::String& line)
    {
        lines.add (line);
        parseDeviceListLine (line);
    }, stop);

    // The tool's success alone is not enough: it may list no device, or one without both memories.
    if (code == 0 && deviceId.isNotEmpty() && flashAltSetting >= 0 && optionBytesAltSetting >= 0)
        return true;

    if (lines.contains ("Cannot open DFU device 0483:df11"))
        log ("The DFU device 0483:df11 cannot be opened by this user: add the udev rule " + udevRule
             + " (for example in /etc/udev/rules.d/50-solvane-dfu.rules), then plug the device in again");

    return false;
}

bool DfuUpdaterUtility::readOptionBytes()
{
    const auto file = optionBytesFile();
    // A dump from an earlier run must not be taken for this one if the tool writes nothing.
    file.deleteFile();

    // "-U" reads from the device into the file; the "-D" used by the other runs writes a file to
    // the device.
    const auto code = runTool ({ "-d", deviceId, "-a", juce::String (optionBytesAltSetting),
                                 "-s", hex (optionBytesAddress) + ":" + juce::String (optionBytesLength) + ":force",
                                 "-U", file.getFullPathName() }, {}, stop);

    // Keeps the bytes of an earlier device from remaining when this read fails.
    optionBytes.reset();

    // Both boot entries must lie inside the block (the second ends at byte 26).
    if (code != 0 || ! file.loadFileAsData (optionBytes) || optionBytes.getSize() < 26)
    {
        error ("Options bytes not read - " + file.getFullPathName());
        return false;
    }

    return true;
}

// Sends the whole block as it stands in memory, so readOptionBytes must have filled it first.
bool DfuUpdaterUtility::writeOptionBytes()
{
    const auto file = optionBytesFile();

    if (const auto written = FileReplacement::replaceWithData (file, optionBytes.getData(), optionBytes.getSize()); written.failed())
    {
        error ("Unable to create optionBytes file: " + written.getErrorMessage());
        return false;
    }

    // "will-reset" tells dfu-util to expect the chip to reset when the bytes are written.
    return runTool ({ "-d", deviceId, "-a", juce::String (optionBytesAltSetting),
                      "-s", hex (optionBytesAddress) + ":will-reset:force",
                      "-D", file.getFullPathName() }, {}, stop) == 0;
}

// Relies on findDevice for the id and alt setting, and on writeSegmentFiles for the file that
// belongs to this address.
bool DfuUpdaterUtility::flashSegment (juce::uint32 address)
{
    currentSegmentAddress = address;

    return runTool ({ "-d", deviceId, "-a", juce::String (flashAltSetting),
                      "-s", hex (address) + ":force",
                      "-D", segmentFile (address).getFullPathName() },
                    [this] (const juce::String& line) { log (line); }, stop) == 0;
}

// On success the reader holds the parsed segments, which install goes on to write out.
bool DfuUpdaterUtility::checkFirmwareFile (const juce::File& file, IntelHexReader& reader)
{
    juce::MemoryBlock text;

    if (! file.loadFileAsData (text) || ! reader.parse (text))
    {
        error ("Invalid Firmware file found. Bad file format - " + name);
        return false;
    }

    // Gives fewer than 4 bytes when no segment holds the address or the segment ends too soon.
    const auto marker = reader.readBytes (signatureAddress, 4);

    // Joined low byte first: 78 56 34 12 would read as 0x12345678. The cast of the last byte keeps
    // a value of 0x80 or more from being shifted into the sign bit of an int.
    if (marker.size() != 4
         || (juce::uint32) (marker[0] | (marker[1] << 8) | (marker[2] << 16) | ((juce::uint32) marker[3] << 24)) != firmwareSignature)
    {
        error ("Invalid Firmware file found. Signature not found - " + name);
        return false;
    }

    return true;
}

// Returns only the addresses whose file was written; a failed one is reported and left out.
juce::Array<juce::uint32> DfuUpdaterUtility::writeSegmentFiles (const IntelHexReader& reader)
{
    juce::Array<juce::uint32> written;

    reader.forEachSegment ([&] (juce::uint32 address, const juce::uint8* data, juce::uint32 size)
    {
        const auto file = segmentFile (address);

        if (const auto result = FileReplacement::replaceWithData (file, data, size); result.wasOk())
            written.add (address);
        else
            error ("Unable to write DFU Firmware segment file - " + file.getFullPathName() + ": " + FileReplacement::reasonOf (result));
    });

    return written;
}

bool DfuUpdaterUtility::install (const juce::String&, const juce::String& filePath, const std::function<bool()>& shouldStop)
{
    // Kept as a member because the tool runs started by the other methods take it as well.
    stop = shouldStop;
    // An empty shouldStop means the install is never stopped.
    const auto stopped = [&] { return shouldStop && shouldStop(); };

    if (filePath.isEmpty() || ! juce::File (filePath).exists() || executablePath.isEmpty()
         || ! juce::File (executablePath).exists() || stopped())
        return false;

    if (refusePlaceholder (filePath))
        return false;

    IntelHexReader reader;

    if (! checkFirmwareFile (juce::File (filePath), reader))
        return false;

    // A private folder of its own: the hex file's folder may be the user's.
    if (workingFolder != juce::File())
        workingFolder.deleteRecursively();

    // A name not yet in use, so that no segment file of another install lies in the folder.
    workingFolder = SystemFolders::getTemporaryFolder().getChildFile ("Dfu").getNonexistentChildFile ("firmware", {}, false);

    if (workingFolder.createDirectory().failed())
    {
        error ("Unable to write DFU Firmware segment file - " + workingFolder.getFullPathName());
        return false;
    }

    ::chmod (workingFolder.getFullPathName().toRawUTF8(), 0700);
    auto addresses = writeSegmentFiles (reader);
    addresses.sort();

    // Nothing has been sent to the device up to here, so stopping leaves it as it was.
    if (stopped())
        return false;

    if (! findDevice())
    {
        error ("Unable to find device in DFU mode");
        return false;
    }

    // The block is changed in place and written back whole, so the current bytes are needed to
    // keep every setting other than the boot addresses.
    if (! readOptionBytes())
    {
        error ("Unable to read option bytes from device");
        return false;
    }

    for (int i = 0; i < 2; ++i)
    {
        auto* entry = static_cast<juce::uint8*> (optionBytes.getData()) + bootAddressOffsets[i];
        // Low byte first: a value of 0x1234 is stored as 34 12. readOptionBytes has made sure the
        // block reaches past both entries.
        entry[0] = (juce::uint8) (bootAddressValues[i] & 0xff);
        entry[1] = (juce::uint8) (bootAddressValues[i] >> 8);
    }

    // The segment at flashStart is held back until the others are in, so a failure in this loop
    // leaves the start of the flash not yet rewritten.
    for (const auto address : addresses)
    {
        if (address != flashStart && ! flashSegment (address))
        {
            error ("Unable to send memory segment to device '" + hex (address) + "'");
            return false;
        }
    }

    if (! flashSegment (flashStart))
    {
        error ("Unable to send memory segment to device '" + hex (flashStart) + "'");
        return false;
    }

    // Last: the write resets the chip, which then leaves DFU.
    if (! writeOptionBytes())
    {
        error ("Unable to write option bytes to device");
        return false;
    }

    return true;
}
