/*
 * Turns changes of the firmware update's shared tree into typed callbacks and carries status
 * writes to the message thread. Both status setters meet in postStatus, which captures the tree
 * handle instead of this object. Changes come back through valueTreePropertyChanged, which hands
 * each to the callback of its property; progress takes a path of its own, since its text is first
 * parsed into two numbers.
 */
#include "firmware/FirmwareUpdateProperties.h"

#include "shell/ValueTreeHelpers.h"

#include <limits>

namespace
{
    // Clamps after each digit, so the largest intermediate is 32767 * 10 + 9 = 327679, which fits
    // an int: "40000" gives 32767. Reading stops at the first other character or the end of the
    // text, so "12a" gives 12, and "-5" or an empty text gives 0.
    std::int16_t readLeadingDigits (const juce::String& text)
    {
        constexpr int largest = std::numeric_limits<std::int16_t>::max();
        int value = 0;

        for (auto p = text.getCharPointer(); juce::CharacterFunctions::isDigit (*p); ++p)
            value = juce::jmin (largest, value * 10 + static_cast<int> (*p - '0'));

        return static_cast<std::int16_t> (value);
    }
}

bool FirmwareUpdateProperties::Status::isFinal (const juce::String& status)
{
    return status == uploadSuccessful || status == uploadFailed || status == uploadCanceled;
}

FirmwareUpdateProperties::FirmwareUpdateProperties()
    : ValueTreeWrapper (Ids::treeType)
{
}

void FirmwareUpdateProperties::setUploadStatus (const juce::String& status)
{
    postStatus (status, false);
}

void FirmwareUpdateProperties::setUploadStatusForced (const juce::String& status)
{
    postStatus (status, true);
}

void FirmwareUpdateProperties::postStatus (const juce::String& status, bool forced)
{
    // The write goes through a wrapper of its own, so it lands even when this one is gone.
    runOnMessageThread ([target = tree, status, forced]
    {
        FirmwareUpdateProperties state;
        state.attachExisting (target);

        if (forced)
            state.firmwareUploadStatus.setForced (status, false);
        else
            state.firmwareUploadStatus.set (status, false);
    });
}

std::pair<std::int16_t, std::int16_t> FirmwareUpdateProperties::getUploadProgress() const
{
    const auto text = firmwareUploadProgress.get();
    const auto comma = text.indexOfChar (',');

    // Without a comma the whole text is the done part: "3" gives 3 and 0, while "3,10" gives 3 and
    // 10.
    if (comma < 0)
        return { readLeadingDigits (text), 0 };

    return { readLeadingDigits (text.substring (0, comma)), readLeadingDigits (text.substring (comma + 1)) };
}

void FirmwareUpdateProperties::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    // JUCE also reports changes in child trees to a listener of the parent; those are not this
    // state's properties.
    if (changedTree != tree)
        return;

    if (property == Ids::firmwareUploadProgress)
    {
        if (onUploadProgressChanged)
        {
            const auto [done, total] = getUploadProgress();
            onUploadProgressChanged (done, total);
        }

        return;
    }

    // Every tree write happens on the message thread, so the status heard is the one written.
    serialPortName.dispatch (property, onSerialPortNameChanged)
        || firmwareUploadStatus.dispatch (property, onUploadStatusChanged)
        || firmwareUpdateInfoDownloaded.dispatch (property, onUpdateInfoDownloadedChanged)
        || firmwareUploadLog.dispatch (property, onUploadLogChanged)
        || firmwareUploadRunning.dispatch (property, onUploadRunningChanged)
        || firmwareUploadCancel.dispatch (property, onUploadCancel)
        || usingLegacyCommsFormat.dispatch (property, onUsingLegacyCommsFormatChanged)
        || firmwareUpdateStarted.dispatch (property, onUpdateStartedChanged);
}

// The port name, the info flag and the two pulses are not written here, so code that reads them
// must cope with a new tree in which nobody has set them yet.
void FirmwareUpdateProperties::initialiseNewTree()
{
    firmwareUpdateStarted.writeDefault (false);
    firmwareUploadRunning.writeDefault (false);
    firmwareUploadProgress.writeDefault (false);
    firmwareUploadStatus.writeDefault (false);
    usingLegacyCommsFormat.writeDefault (false);
}
