#pragma once

// Placeholder until the sample-set manager lands: the interface the audio source uses.

#include "engine/SampleSet.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <functional>

class SampleSetManager : public juce::AsyncUpdater
{
public:
    using SampleSetCallback = std::function<void (int, const stSampleSet*, const int16_t* const*)>;

    SampleSetManager (juce::ValueTree parent, int part, SampleSetCallback callback);
    ~SampleSetManager() override;

    std::function<void (const juce::String&)> errorCallback;

    void addPoolDirectory (const juce::String&) {}
    void setUserPoolName (const juce::String&) {}
    bool loadSampleSet (const juce::String& localDirectory, juce::ValueTree sampleSet);
    void clearSampleSet();
    void setName (const juce::String& name);
    juce::String getName() const;
    juce::ValueTree writeSampleSet (const juce::String& folder);
    bool createSampleInstrument (const juce::AudioBuffer<float>& audio, float sampleRate, const juce::String& name);

    void handleAsyncUpdate() override;

private:
    juce::ValueTree setTree;
    int part;
    SampleSetCallback sampleSetCallback;
    stSampleSet record;
    stSampleInfo infos[stSampleSet::numSlots];
    const int16_t* pointers[stSampleSet::numSlots] = {};
};
