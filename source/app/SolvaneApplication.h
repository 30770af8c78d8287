#pragma once

#include "app/MainComponent.h"
#include "app/PersistentAudioSettings.h"
#include "app/TestBarrier.h"
#include "app/VeltranoApplication.h"
#include "app/VeltranoMainWindow.h"
#include "comm/protocol/CommOptions.h"
#include "comm/state/CommProperties.h"
#include "device/instances/DeviceTypeRegistry.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/**
    The application of this product.

    Start-up, in this order: the command line ("usbmidi" lets the link use MIDI on this platform),
    the screen saver off, the device's MIDI ports, the audio device set-up from "audio.properties",
    the update client, the device type registry with the one type "PelundType" and its activation
    (which binds its UI instance to the main component and opens the first view), the link-state
    callbacks (detected device, comms errors), then the main window with its icon, and the tests'
    barrier when the environment asks for it (TestBarrier). Last, when the settings file could not
    be read (ValueTreeFile moved it aside, or could not), a message dialog says so once; the move
    to "Slider" when a device is found at start keeps it on top.

    Shutdown ends the tests' barrier first and closes the MIDI ports; destruction takes down the registry, with the links and their
    threads, before the main component and the window.

    The link's alerts: each comms-error report is matched against the texts added to the
    process-wide list since the previous report, never against the whole list, so one old error
    does not come back with every later report. Critical errors raise no alert.
*/
class SolvaneApplication : public VeltranoApplication
{
public:
    SolvaneApplication();
    ~SolvaneApplication() override;

    void startUp (const juce::String& commandLine) override;
    void shutdown() override;

    /** Asks the view controller to go back as the system back button does; always true. */
    bool backButtonPressed() override;

    /** Splits the command line (white space between arguments, quoted ones whole and unquoted)
        and looks for "usbmidi" (exact case): it sets allowUsbMidi4All and logs that it did. */
    void parseCommandLine (const juce::String& commandLine);
    bool getAllowUsbMidi4All() const noexcept           { return allowUsbMidi4All; }

    /** The arguments as parseCommandLine splits them. */
    static juce::StringArray splitArguments (const juce::String& commandLine);

    /** A KiruUiInstance for "KiruType", a PelundUiInstance for "PelundType", none otherwise. */
    static std::unique_ptr<UiInstance> makeUiInstance (const juce::Identifier& typeId);

    /** The activation callback: the type's trees to the main component, its views registered, and
        the initial view unless the bottom view is a Home view already. */
    void bindUiInstance (UiInstance* uiInstance);

    /** The reportCommsError callback: the texts reported since the last call, to showDeviceError. */
    void reportCommsErrors();
    /** Opens the error dialog the text calls for, if any. Message thread only. */
    void showDeviceError (const juce::String& text);
    /** The hardwareSerialNumber callback: the second generation is logged (and shows "Slider" when
        it comes within 5 s of start-up), the first generation gets the dialog naming its app. */
    void handleDetectedDevice (const juce::String& serialNumber, juce::uint32 startTimeMs);

    /** What the settings file's reading calls for saying at start: the defaults are in use, and
        where the unreadable file was kept (or that it could not be moved, so nothing is saved);
        empty when the file was read, or there was none. */
    static juce::String settingsResetMessage (const ValueTreeFile& file, const juce::String& applicationName);
    static inline const juce::String settingsResetHeader { "Settings Reset" };

    /** The alert message (translated) that the joined error texts call for; empty for none. */
    static juce::String chooseDeviceErrorMessage (const juce::String& text);

    /** The address of the maker's downloads page that the first-generation dialog names. */
    static juce::String getDownloadsPageUrl();

    MainComponent& getMainComponent() noexcept          { return mainComponent; }
    DeviceTypeRegistry& getDeviceTypes() noexcept       { return deviceTypes; }
    VeltranoMainWindow* getMainWindow() const noexcept  { return mainWindow.get(); }
    juce::uint32 getStartTime() const noexcept          { return startTime; }

    /** The main window's size limits: from a phone held upright to a tablet held upright. */
    static constexpr int minimumWindowWidth = 375;
    static constexpr int minimumWindowHeight = 667;
    static constexpr int maximumWindowWidth = 1024;
    static constexpr int maximumWindowHeight = 1366;

    /** How long after start-up a second-generation device still brings up "Slider". */
    static constexpr juce::uint32 detectedDeviceHomeWindowMs = 5000;

protected:
    /** The options of the device link; the program's come from its command line. */
    virtual CommOptions makeCommOptions (const juce::String& commandLine);

    /** Restores the audio device set-up from "audio.properties". */
    void restoreAudioDeviceSetup();

private:
    void setUpAppUpdater();
    void registerUiInstanceFactories (const juce::String& commandLine);
    void openMidiPorts();
    void setWindowIcon();
    void showMessageDialog (const juce::String& message, const juce::String& customHeader);
    /** Opens the settings-reset dialog when settingsResetMessage has something to say. */
    void sayIfSettingsWereReset();
    /** Whether the settings-reset dialog is on the view stack. */
    bool isShowingSettingsReset();

    // Destroyed bottom first: the audio settings, the registry (links and threads) before the
    // main component, and the main component before the window, which holds it through a safe
    // pointer and so deletes nothing.
    std::unique_ptr<VeltranoMainWindow> mainWindow;
    MainComponent mainComponent;
    DeviceTypeRegistry deviceTypes;
    CommProperties commProperties;
    juce::SharedResourcePointer<juce::AudioDeviceManager> audioDeviceManager;
    PersistentAudioSettings audioSettings;
    bool allowUsbMidi4All = false;
    juce::uint32 startTime = 0;
    int reportedCommsErrors = 0;   // how much of the process-wide list the last report covered
    std::unique_ptr<TestBarrier> testBarrier;       // only in a test's run (SOLVANE_TEST_BARRIER)
    juce::ValueTree settingsResetRequest;   // the settings-reset dialog's request, once it was opened

    JUCE_DECLARE_WEAK_REFERENCEABLE (SolvaneApplication)
};
