#pragma once

#include "library/MediaManager.h"

/**
    Records where the ".wav" files of the sample pools are, in "SampleLocations"; it keeps no
    library. Sample files are never read by the scan: a file named ".wav" is recorded with CRC 0.
*/
class SampleManager : public MediaManager
{
public:
    /** The locations bind to the "SampleLocations" child the device instance made in the
        persistent device-type tree; the runtime tree is not used. */
    SampleManager (juce::ValueTree persistentTree, juce::ValueTree runtimeTree, juce::ThreadPool& pool);
    ~SampleManager() override;

    /** Records the copy; the mode is not used. */
    void fileFound (const juce::URL& url, const juce::Uuid& uuid, int crc, KiruMode::ModeId mode) override;
    void addFileToLibrary (const juce::File&) override  {}
    void sortLibrary() override                         {}
    void pruneLibrary() override                        {}
    juce::Identifier getEntryType() const override      { return {}; }

    static inline const juce::Identifier locationsType { "SampleLocations" };
};
