#include "app/PersistentAudioSettings.h"

#include "shell/Pathfinder.h"
#include "shell/VeltLogger.h"

PersistentAudioSettings::PersistentAudioSettings()
{
    deviceManager->addChangeListener (this);
}

PersistentAudioSettings::~PersistentAudioSettings()
{
    deviceManager->removeChangeListener (this);
}

void PersistentAudioSettings::changeListenerCallback (juce::ChangeBroadcaster*)
{
    save (*deviceManager, Pathfinder::getAudioPropertiesFile());
}

bool PersistentAudioSettings::save (juce::AudioDeviceManager& manager, const juce::File& file)
{
    const auto state = manager.createStateXml();

    if (state == nullptr)
        return false;

    if (state->writeTo (file))
        return true;

    VeltLogger::log ("PersistentAudioSettings", "failed to update audio.properties file");
    return false;
}

juce::String PersistentAudioSettings::restore (juce::AudioDeviceManager& manager, const juce::File& file)
{
    const auto text = file.existsAsFile() ? file.loadFileAsString() : juce::String();
    const auto state = juce::parseXML (text);

    // The manager itself opens the default device for a root other than "DEVICESETUP".
    return manager.initialise (2, 2, state.get(), true);
}
