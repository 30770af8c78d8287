#pragma once

#include "firmware/IntelHexReader.h"
#include "firmware/service/FirmwareUpdaterUtility.h"

/**
    The first generation's STM32, from Intel HEX files, through the chip's USB DFU bootloader
    (0483:df11) and dfu-util.

    install checks the image (it parses, and carries firmwareSignature at 0x0800FFF0), writes each
    segment to a file of its own in a fresh private working folder, finds the device, reads the
    option bytes and sets the two boot addresses in them (0x2000 at offset 16: flash at 0x08000000;
    0x0040 at offset 24: the system bootloader), downloads the segments in ascending order with the
    one at 0x08000000 last, and writes the option bytes back at the very end: that write resets the
    chip, which then leaves DFU, so nothing can follow it. No download asks dfu-util to leave DFU.

    A device that cannot be opened ("Cannot open DFU device 0483:df11") needs a udev rule giving
    this user the device; the utility logs the rule and fails. It installs no driver.
*/
class DfuUpdaterUtility : public FirmwareUpdaterUtility
{
public:
    DfuUpdaterUtility();
    ~DfuUpdaterUtility() override;

    bool install (const juce::String& portName, const juce::String& filePath,
                  const std::function<bool()>& shouldStop) override;

    juce::StringArray getFileExtensions() const override    { return { ".hex" }; }
    bool needsBootloaderMode() const override               { return true; }

    /** The marker every image for the chip carries at 0x0800FFF0 (little-endian); it comes with
        the firmware builds. */
    juce::uint32 firmwareSignature = 0x4B495255;

    static constexpr juce::uint32 signatureAddress = 0x0800FFF0;
    static constexpr juce::uint32 flashStart = 0x08000000;
    static constexpr juce::uint32 optionBytesAddress = 0x1FFF0000;
    static constexpr int optionBytesLength = 44;
    static constexpr int bootAddressOffsets[2] = { 16, 24 };
    static constexpr juce::uint16 bootAddressValues[2] = { 0x2000, 0x0040 };

    static inline const juce::String udevRule {
        "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"0483\", ATTRS{idProduct}==\"df11\", MODE=\"0660\", TAG+=\"uaccess\"" };

    /** The listing's device id and the two alternate settings; true when all three are known. */
    bool findDevice();
    bool readOptionBytes();
    bool writeOptionBytes();
    bool flashSegment (juce::uint32 address);
    bool checkFirmwareFile (const juce::File& file, IntelHexReader& reader);
    juce::Array<juce::uint32> writeSegmentFiles (const IntelHexReader& reader);

    /** One line of "dfu-util -l". */
    void parseDeviceListLine (const juce::String& line);

    const juce::File& getWorkingFolder() const noexcept     { return workingFolder; }
    const juce::String& getDeviceId() const noexcept        { return deviceId; }
    int getFlashAltSetting() const noexcept                 { return flashAltSetting; }
    int getOptionBytesAltSetting() const noexcept           { return optionBytesAltSetting; }
    const juce::MemoryBlock& getOptionBytes() const noexcept { return optionBytes; }

private:
    static juce::String hex (juce::uint32 value)            { return "0x" + juce::String::toHexString ((juce::int64) value); }
    juce::File segmentFile (juce::uint32 address) const     { return workingFolder.getChildFile (hex (address) + ".bin"); }
    juce::File optionBytesFile() const                      { return workingFolder.getChildFile ("option_bytes.bin"); }

    juce::uint32 currentSegmentAddress = 0;
    int flashAltSetting = -1;
    int optionBytesAltSetting = -1;
    juce::MemoryBlock optionBytes;
    juce::File workingFolder;
    juce::String deviceId;
    std::function<bool()> stop;
};
