/*
 * Turns each found sample into a location record under its uuid, with the low 16 bits of its CRC
 * kept.
 */
#include "library/SampleManager.h"

SampleManager::SampleManager (juce::ValueTree persistentTree, juce::ValueTree, juce::ThreadPool& pool)
    : MediaManager (pool, ".wav", {}, locationsType, std::move (persistentTree))
{
}

SampleManager::~SampleManager() = default;

void SampleManager::fileFound (const juce::URL& url, const juce::Uuid& uuid, int crc, KiruMode::ModeId)
{
    locations->addUrl (uuid, url, static_cast<std::uint16_t> (crc));
}
