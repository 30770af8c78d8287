#pragma once

#include <juce_data_structures/juce_data_structures.h>

class ViewController;

/** A firmware update asked for by a view: the settings' firmware button (no files: the newest
    version of the feed), dropped files, or the retry of a failed update. The views hand it to
    FirmwareUpdateAccess::startRequest. */
struct FirmwareUpdateRequest
{
    ViewController* controller = nullptr;   // not owned; none opens no dialog
    juce::ValueTree deviceTree;
    juce::String serialPortName;
    juce::StringArray files;
};
