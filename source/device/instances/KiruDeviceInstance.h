#pragma once

#include "comm/state/CommProperties.h"
#include "comm/state/KiruAppProperties.h"
#include "content/TuningLibrary.h"
#include "device/instances/DeviceInstance.h"
#include "library/MediaLocations.h"
#include "library/PresetLibrary.h"
#include "library/PresetManager.h"
#include "library/SongEditBufferManager.h"
#include "library/SongManager.h"

#include <cstddef>
#include <memory>

/**
    The device instance of "KiruType", and the base of the second generation's: the link (a
    KiruComm), the local song and preset libraries with their folder watchers, the tuning and preset
    library trees, and, the first time it is set up, the factory content and the flashing tools on
    disk.

    createMediaManagers runs once per instance: the tuning library's setTree appends, and a second
    run would replace the managers and unpack everything again.

    Folders: the factory content goes to "<Public Documents>/Veltrano/Common", overwriting what is
    there at every start (so an edited or deleted factory file comes back); its "Songs" and
    "Presets" are watched but never made here. "<Documents>/Veltrano/Common/Songs" and "Presets"
    are made and watched. A folder that cannot be made is logged (Pathfinder) and not watched.

    The firmware feed's address is the "firmwareFeedUrl" setting of app.properties, or the
    environment variable SOLVANE_FIRMWARE_FEED_URL when that is set (for a test's own feed); both
    are empty in this build, which knows no vendor feed: the service then reads nothing, and no
    update is offered. The address in use goes to the debug log at start-up.

    The folder scans run on the instance's pool of two low-priority threads; the managers, which
    go before the pool, file their results on the message thread. Message thread only otherwise.
*/
class KiruDeviceInstance : public DeviceInstance
{
public:
    explicit KiruDeviceInstance (CommOptionsSource commOptionsSource);
    ~KiruDeviceInstance() override;

    void initialise (juce::ValueTree persistentRootTree, juce::ValueTree runtimeRootTree) override;
    void attachAppProperties() override;
    void createComm() override;
    void startFirmwareUpdateCheck() override;
    void createMediaManagers() override;
    void enable() override;
    void disable() override;
    juce::Identifier getTypeId() const override;

    static inline const char* const firmwareFeedVariable = "SOLVANE_FIRMWARE_FEED_URL";

    /** The feed address the update check uses: the environment variable when it is set, else the
        setting; blanks around either are dropped. */
    static juce::String getFirmwareFeedAddress (const KiruAppProperties& settings);

    /** The first step of createMediaManagers: the tuning library, the factory content, the tools
        and the preset library. */
    void setUpContent();

    /** Unpacks a content bundle (a ZIP archive in memory) into the folder, every entry in archive
        order with its path, overwriting existing files. "Content bundle is invalid" when it has no
        entries; else the first failing entry's failure ends it. An entry whose path would lead
        outside the folder (or through a link) fails and writes nothing. */
    static juce::Result unpackContentBundle (const void* data, std::size_t size, const juce::File& targetFolder);

    /** Bytes of an archive held in memory. */
    struct ArchiveBytes
    {
        const void* data = nullptr;
        std::size_t size = 0;
    };

    /** The factory content bundle that setUpContent unpacks: the program's own. */
    virtual ArchiveBytes getContentBundle() const;

    CommProperties& getCommProperties() noexcept            { return commProperties; }
    KiruAppProperties& getAppProperties() noexcept          { return appProperties; }
    PresetLibrary& getPresetLibrary() noexcept              { return presetLibrary; }
    TuningLibrary& getTuningLibrary() noexcept              { return tuningLibrary; }
    MediaLocations& getSongLocations() noexcept             { return songLocations; }
    MediaLocations& getPresetLocations() noexcept           { return presetLocations; }
    MediaLocations& getSampleLocations() noexcept           { return sampleLocations; }
    SongManager* getSongManager() const noexcept            { return songManager.get(); }
    SongEditBufferManager& getEditBuffer() noexcept         { return editBuffer; }
    PresetManager* getPresetManager() const noexcept        { return presetManager.get(); }
    juce::ThreadPool& getThreadPool() noexcept              { return threadPool; }

protected:
    /** The link's status changed: any status but "not connected" means a device was found (in
        any of its modes), which ends the welcome steps for good ("WelcomeScreenActive" cleared,
        logged once), wherever the program is and however the device was found. */
    void noteDeviceFound (ConnectionStatus status);

    /** Puts each flashing tool the program carries (EmbeddedTools, kinds 0 to 4 in order) in its
        subfolder of the update-utilities folder; a failure is logged as "ERROR: " + its text and
        the next tool is tried. */
    void unpackToolArchives();

    KiruAppProperties appProperties;
    SongEditBufferManager editBuffer;
    CommProperties commProperties;
    PresetLibrary presetLibrary;
    TuningLibrary tuningLibrary;
    juce::ThreadPool threadPool { 2, 0, juce::Thread::Priority::low };
    std::unique_ptr<SongManager> songManager;
    std::unique_ptr<PresetManager> presetManager;
    MediaLocations songLocations { MediaLocations::Ids::SongLocations };
    MediaLocations presetLocations { MediaLocations::Ids::PresetLocations };
    MediaLocations sampleLocations { MediaLocations::Ids::SampleLocations };
};
