/*
 * Brings one device type to life in separate steps that share the persistent and runtime trees:
 * settings first, then the link, the firmware check and the media libraries. Later steps lean on
 * earlier ones, as the link's status callback writes a setting and the firmware check reads its
 * feed from the settings. Media set-up puts the content on disk before it creates the managers
 * that watch the folders. Enabling and disabling go through the link's properties and leave the
 * objects in place.
 */
#include "device/instances/KiruDeviceInstance.h"

#include "device/commands/KiruComm.h"
#include "FactoryContent.h"
#include "firmware/EmbeddedTools.h"
#include "firmware/service/FirmwareUpdaterService.h"
#include "firmware/service/FlashingFirmwareInstaller.h"
#include "shell/ArchiveUnpacker.h"
#include "shell/Pathfinder.h"
#include "shell/ValueTreeHelpers.h"
#include "shell/VeltLogger.h"

namespace
{
    const juce::String logSource { "KiruDeviceInstance" };


    juce::File getContentFolder (Pathfinder::MakerLocation location)
    {
        return Pathfinder::getMakerFolder (location, "Common");
    }
}

KiruDeviceInstance::KiruDeviceInstance (CommOptionsSource source)
    : DeviceInstance (std::move (source))
{
}

KiruDeviceInstance::~KiruDeviceInstance()
{
    // The managers let go of their scan jobs before the pool stops; the link goes last (base).
    songManager.reset();
    presetManager.reset();
}

void KiruDeviceInstance::initialise (juce::ValueTree persistentRootTree, juce::ValueTree runtimeRootTree)
{
    // The id comes from the virtual getTypeId, so a derived class is set up under its own type.
    initialiseForType (getTypeId(), std::move (persistentRootTree), std::move (runtimeRootTree));
}

void KiruDeviceInstance::attachAppProperties()
{
    appProperties.attachOrCreate (persistentTree);
}

void KiruDeviceInstance::createComm()
{
    comm = std::make_unique<KiruComm> (makeCommOptions());
    comm->start (persistentTree, runtimeTree);
    commProperties.attachExisting (runtimeTree);
    // The callback is in place before listening is switched on, so no status change that is heard
    // can miss it.
    commProperties.onConnectedStatus = [this] (ConnectionStatus status) { noteDeviceFound (status); };
    commProperties.setListening (true);
}

void KiruDeviceInstance::noteDeviceFound (ConnectionStatus status)
{
    // Once the flag is cleared this returns early, so later status changes neither log nor write
    // again. The bound check covers a status that arrives before the settings are attached.
    if (status == ConnectionStatus::notConnected || ! appProperties.isBound() || ! appProperties.getWelcomeScreenActive())
        return;

    VeltLogger::log (logSource, "A device was found: the welcome steps will not show again");
    appProperties.setWelcomeScreenActive (false);
}

void KiruDeviceInstance::startFirmwareUpdateCheck()
{
    // The service may already be running when this is called, for instance after another device
    // instance started it. Its installer is then left alone, since replacing it could take it away
    // from work in progress.
    auto& service = FirmwareUpdaterService::getInstance (Pathfinder::getUpdateUtilitiesFolder().getFullPathName(),
                                                         persistentTree, runtimeTree);

    // The chips are flashed with the tools this program carries.
    if (! service.isThreadRunning())
        service.setInstaller (std::make_unique<FlashingFirmwareInstaller>());

    const auto feed = getFirmwareFeedAddress (appProperties);

    if (feed.isEmpty())
        VeltLogger::log (logSource, "No firmware feed is set (" + KiruAppProperties::Ids::firmwareFeedUrl.toString()
                                    + " in app.properties, or " + firmwareFeedVariable + "): no firmware updates are looked for.");
    else
        VeltLogger::log (logSource, "Firmware feed: " + feed);

    // Called for an empty address too; the branch above only decides what is logged.
    service.checkForUpdatesAt (feed);
}

juce::String KiruDeviceInstance::getFirmwareFeedAddress (const KiruAppProperties& settings)
{
    // Trimmed before the test, so a variable holding only blanks counts as unset and the setting
    // is used.
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable (firmwareFeedVariable, {}).trim();
    return fromEnvironment.isNotEmpty() ? fromEnvironment : settings.getFirmwareFeedUrl().trim();
}

void KiruDeviceInstance::createMediaManagers()
{
    // Comes first, so that the factory files are on disk before the managers begin to watch their
    // folders.
    setUpContent();

    songLocations.attachOrCreate (persistentTree);
    presetLocations.attachOrCreate (persistentTree);
    sampleLocations.attachOrCreate (persistentTree);

    // The pool's threads were made at low priority (below normal), so that scans never compete
    // with the link or the audio.
    songManager.reset();
    // The old manager is released on the line before, since a plain assignment would build the new
    // one while the old still worked on the same trees and pool.
    songManager = std::make_unique<SongManager> (persistentTree, runtimeTree, threadPool);
    presetManager.reset();
    presetManager = std::make_unique<PresetManager> (persistentTree, runtimeTree, threadPool);

    // The public folders come from the content bundle and are not made here.
    const auto publicContent = getContentFolder (Pathfinder::publicDocuments);
    songManager->addWatchedFolder (Pathfinder::getSongsFolder (publicContent, false));
    presetManager->addWatchedFolder (Pathfinder::getPresetsFolder (publicContent, false));

    // The flag passed below is true, unlike for the public folders, so the user's folders are
    // created when they are missing.
    const auto userContent = getContentFolder (Pathfinder::documents);
    songManager->addWatchedFolder (Pathfinder::getSongsFolder (userContent, true));
    presetManager->addWatchedFolder (Pathfinder::getPresetsFolder (userContent, true));

    editBuffer.setupBindings (persistentTree, runtimeTree);
}

void KiruDeviceInstance::setUpContent()
{
    tuningLibrary.attachOrCreate (runtimeTree);
    // Needs the attach above it, as the built-in tunings go into the tree the library is bound to.
    tuningLibrary.setTree (makeBuiltInTuningLibraryTree());

    // Start-up goes on whatever the unpacking gave: the libraries then show what is on disk.
    const auto bundle = getContentBundle();
    const auto unpacked = unpackContentBundle (bundle.data, bundle.size, getContentFolder (Pathfinder::publicDocuments));

    if (unpacked.failed())
        VeltLogger::log (logSource, "The factory content was not unpacked whole: " + unpacked.getErrorMessage());

    unpackToolArchives();

    presetLibrary.attachOrCreate (runtimeTree);
}

juce::Result KiruDeviceInstance::unpackContentBundle (const void* data, std::size_t size, const juce::File& targetFolder)
{
    // Tested first, because the stream below reads straight from this memory.
    if (data == nullptr || size == 0)
        return juce::Result::fail ("Content bundle is invalid");

    // The stream makes no copy of the bytes, so they must stay valid for the whole call; the
    // archive object deletes the stream. Data that is not a ZIP archive also shows no entries and
    // ends here with the same message.
    if (juce::ZipFile (new juce::MemoryInputStream (data, size, false), true).getNumEntries() == 0)
        return juce::Result::fail ("Content bundle is invalid");

    // Each file whole or absent, and a second start writes nothing.
    return ArchiveUnpacker::unpack (data, size, targetFolder);
}

// Virtual, so a derived class can give setUpContent a bundle of its own.
KiruDeviceInstance::ArchiveBytes KiruDeviceInstance::getContentBundle() const
{
    return { FactoryContent::ContentBundle_zip, static_cast<std::size_t> (FactoryContent::ContentBundle_zipSize) };
}

void KiruDeviceInstance::unpackToolArchives()
{
    // The service's folder; asked of Pathfinder, so that no call here can make the service.
    const auto utilities = Pathfinder::getUpdateUtilitiesFolder();

    for (int kind = 0; kind < EmbeddedTools::numKinds; ++kind)
        if (const auto result = EmbeddedTools::extractEmbeddedUtility (kind, utilities); result.failed())
            VeltLogger::log (logSource, "ERROR: " + result.getErrorMessage());
}

// Works through the link's properties and not on the link object, so createComm must have attached
// them first.
void KiruDeviceInstance::enable()
{
    commProperties.setEnabled (true);
}

void KiruDeviceInstance::disable()
{
    commProperties.setEnabled (false);
}

juce::Identifier KiruDeviceInstance::getTypeId() const
{
    // Must stay equal to DeviceTypeRegistry::kiruTypeId: the registry creates the instance by that
    // id and finds it again at activation by this one.
    return "KiruType";
}
