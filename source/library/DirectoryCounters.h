#pragma once

#include "shell/ValueTreeWrapper.h"

#include <functional>

/**
    The device folders' write counters that the libraries were last brought up to date with, per
    device serial number: tree "DirectoryCounters" in the device type's persistent tree (so saved
    in "app.properties"), one "DeviceDirectoryCounters" child per device.

        "serialNumber"                              the key of the child
        "songDir", "presetDir", "samplePoolDir"     the counters last stored (int)
        "skipSongDirScan", "skipPresetDirScan",     the next changed counter of that folder is
        "skipSamplePoolDirScan"                     stored without a listing: the program wrote it
        "forceDirScan"                              a trigger: list everything again

    A device's child is made by its first stored counter and never removed; flags and triggers for
    a device without one do nothing. A missing counter reads -1, so a device's first connection
    lists every folder. Message thread only.
*/
class DirectoryCounters : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType               { "DirectoryCounters" };
        static inline const juce::Identifier DeviceDirectoryCounters { "DeviceDirectoryCounters" };
        static inline const juce::Identifier serialNumber           { "serialNumber" };
        static inline const juce::Identifier songDir                { "songDir" };
        static inline const juce::Identifier presetDir              { "presetDir" };
        static inline const juce::Identifier samplePoolDir          { "samplePoolDir" };
        static inline const juce::Identifier skipSongDirScan        { "skipSongDirScan" };
        static inline const juce::Identifier skipPresetDirScan      { "skipPresetDirScan" };
        static inline const juce::Identifier skipSamplePoolDirScan  { "skipSamplePoolDirScan" };
        static inline const juce::Identifier forceDirScan           { "forceDirScan" };
    };

    DirectoryCounters();

    /** The counter (songDir, presetDir, samplePoolDir) of the device; -1 when none is stored. */
    int getCounter (const juce::String& serial, const juce::Identifier& counterName) const;
    /** Sets the counter, making the device's child (with the serial and this counter) when missing. */
    void setCounter (const juce::String& serial, const juce::Identifier& counterName, int value);

    int getSongDirCounter (const juce::String& serial) const        { return getCounter (serial, Ids::songDir); }
    int getPresetDirCounter (const juce::String& serial) const      { return getCounter (serial, Ids::presetDir); }
    int getSamplePoolDirCounter (const juce::String& serial) const  { return getCounter (serial, Ids::samplePoolDir); }
    void setSongDirCounter (const juce::String& serial, int value)          { setCounter (serial, Ids::songDir, value); }
    void setPresetDirCounter (const juce::String& serial, int value)        { setCounter (serial, Ids::presetDir, value); }
    void setSamplePoolDirCounter (const juce::String& serial, int value)    { setCounter (serial, Ids::samplePoolDir, value); }

    bool getSkipSongDirScan (const juce::String& serial) const          { return getFlag (serial, Ids::skipSongDirScan); }
    bool getSkipPresetDirScan (const juce::String& serial) const        { return getFlag (serial, Ids::skipPresetDirScan); }
    bool getSkipSamplePoolDirScan (const juce::String& serial) const    { return getFlag (serial, Ids::skipSamplePoolDirScan); }
    void setSkipSongDirScan (const juce::String& serial, bool skip)         { setFlag (serial, Ids::skipSongDirScan, skip); }
    void setSkipPresetDirScan (const juce::String& serial, bool skip)       { setFlag (serial, Ids::skipPresetDirScan, skip); }
    void setSkipSamplePoolDirScan (const juce::String& serial, bool skip)   { setFlag (serial, Ids::skipSamplePoolDirScan, skip); }

    /** Asks for a full rescan of the device: its "forceDirScan" set to true with notification
        forced, so every other listener hears it even when it already was true (this wrapper hears
        only that repeat). Nothing for a device without a child. */
    void triggerForcedDirScan (const juce::String& serial);

    /** The first child whose "serialNumber" is exactly the serial; invalid when none. */
    juce::ValueTree findDevice (const juce::String& serial) const;

    /** Called, when set and listening, with the serial of a device whose forced scan another
        wrapper triggered. */
    std::function<void (juce::String)> onForcedDirScan;

    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;

private:
    bool getFlag (const juce::String& serial, const juce::Identifier& flag) const;
    void setFlag (const juce::String& serial, const juce::Identifier& flag, bool value);
};
