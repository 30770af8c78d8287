#include "engine/SampleSetManager.h"

SampleSetManager::SampleSetManager (juce::ValueTree parent, int p, SampleSetCallback callback)
    : part (p), sampleSetCallback (std::move (callback))
{
    const juce::Identifier type ("p" + juce::String (part) + ".sampleset");
    setTree = parent.getOrCreateChildWithName (type, nullptr);
    if (! setTree.getChildWithName ("SampleSet").isValid())
        setTree.appendChild (juce::ValueTree ("SampleSet"), nullptr);
    record.firstSlot = part * 96;
    for (int i = 0; i < stSampleSet::numSlots; ++i)
        record.samples[i] = &infos[i];
    handleAsyncUpdate();
}

SampleSetManager::~SampleSetManager()
{
    cancelPendingUpdate();
}

bool SampleSetManager::loadSampleSet (const juce::String&, juce::ValueTree sampleSet)
{
    setTree.removeAllChildren (nullptr);
    setTree.appendChild (sampleSet.createCopy(), nullptr);
    triggerAsyncUpdate();
    return true;
}

void SampleSetManager::clearSampleSet()
{
    setTree.removeAllChildren (nullptr);
    setTree.appendChild (juce::ValueTree ("SampleSet"), nullptr);
    triggerAsyncUpdate();
}

void SampleSetManager::setName (const juce::String& name)
{
    setTree.getChildWithName ("SampleSet").setProperty ("name", name, nullptr);
}

juce::String SampleSetManager::getName() const
{
    return setTree.getChildWithName ("SampleSet")["name"].toString();
}

juce::ValueTree SampleSetManager::writeSampleSet (const juce::String&)
{
    return setTree.getChildWithName ("SampleSet").createCopy();
}

bool SampleSetManager::createSampleInstrument (const juce::AudioBuffer<float>& audio, float, const juce::String& name)
{
    if (audio.getNumSamples() == 0)
        return false;
    setName (name);
    triggerAsyncUpdate();
    return true;
}

void SampleSetManager::handleAsyncUpdate()
{
    if (sampleSetCallback)
        sampleSetCallback (part, &record, pointers);
}
