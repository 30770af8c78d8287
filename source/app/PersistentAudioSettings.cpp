/*
 * Links the shared device manager to its settings file: a change message leads to a save, while
 * restore is a separate static step for the caller to run.
 */
#include "app/PersistentAudioSettings.h"

#include "shell/FileReplacement.h"
#include "shell/Pathfinder.h"
#include "shell/RegularFileReader.h"
#include "shell/SafeXmlReader.h"
#include "shell/VeltLogger.h"

PersistentAudioSettings::PersistentAudioSettings()
{
    deviceManager->addChangeListener (this);
}

PersistentAudioSettings::~PersistentAudioSettings()
{
    // The manager is shared and can outlive this object, so the listener must go before it does.
    deviceManager->removeChangeListener (this);
}

void PersistentAudioSettings::changeListenerCallback (juce::ChangeBroadcaster*)
{
    save (*deviceManager, Pathfinder::getAudioPropertiesFile());
}

bool PersistentAudioSettings::save (juce::AudioDeviceManager& manager, const juce::File& file)
{
    const auto state = manager.createStateXml();

    // Without a saved state the method returns before touching the file, so earlier settings stay
    // as they were.
    if (state == nullptr)
        return false;

    const auto written = FileReplacement::replaceWithXml (file, *state);

    if (written.wasOk())
        return true;

    VeltLogger::log ("PersistentAudioSettings", "failed to update audio.properties file: " + written.getErrorMessage());
    return false;
}

juce::String PersistentAudioSettings::restore (juce::AudioDeviceManager& manager, const juce::File& file)
{
    // A null result is passed on as no saved set-up.
    const auto state = SafeXmlReader::parseFile (file, RegularFileReader::settingsLimit, "PersistentAudioSettings");

    // The manager itself opens the default device for a root other than "DEVICESETUP".
    return manager.initialise (2, 2, state.get(), true);
}
