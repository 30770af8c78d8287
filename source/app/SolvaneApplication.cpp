/*
 * Brings the program up and down in a fixed order, and turns reports from the device link into
 * view changes and dialogs. Callbacks handed to the registry and to the link state hold a weak
 * reference, so one that comes late finds null. What the link callbacks show is posted through
 * runOnMessageThread first, and mainComponent is touched there. Dialogs share one path: a view
 * descriptor gets a MessageDialogProperties child, and its tree goes to navigateTo.
 */
#include "app/SolvaneApplication.h"

#include "app/KiruUiInstance.h"
#include "app/PelundUiInstance.h"
#include "audiooutput/EngineAudioOutput.h"
#include "firmware/service/FirmwareUpdaterService.h"
#include "midi/MidiIo.h"
#include "shell/AppUpdater.h"
#include "shell/Pathfinder.h"
#include "shell/ValueTreeHelpers.h"
#include "shell/VeltLogger.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/ViewNames.h"
#include "ui/model/SolvaneViewProperties.h"
#include "ui/perform/PerformView.h"
#include "ui/perform/SliderView.h"

#include "SolvaneResources.h"

namespace
{
    const juce::String logSource { "SolvaneApplication" };

    // Pairs the texts to look for with the dialog they lead to. A rule without a message still
    // counts as a match, so it ends the search and keeps the later rules from opening a dialog for
    // the same text.
    struct AlertRule
    {
        std::initializer_list<const char*> needles;   // all of them must be in the text
        const char* message;                          // none: the texts are no error to show
    };

    // Tried in order; the first rule whose texts all occur decides.
    const AlertRule alertRules[] {
        { { "kFileCreateDirectory", "kErrorFileFileExists" }, nullptr },
        { { "TYPE_DIRECTORY_LS", "kErrorBulkTransferBusy" },
          "Could not list the contents of the connected kiru! Please try to restart your kiru and/or the app." },
        { { "midi comms has stalled" },
          "Communications with your device have been broken. Please try to restart your app, and if that doesn't work restart your kiru." },
        { { "kErrorFileCommsBusy" },
          "Your device is currently connected to another instance of the app. Please disconnect and try again." },
    };

    /** Whether a move of the screen runs under `component`: a page sliding, the perform page's
        settings row. Not the animations that run as long as a page shows (a connected preset
        breathes), which no wait could outlast. */
    bool slidesUnder (juce::Component& component)
    {
        if (auto* slider = dynamic_cast<SliderView*> (&component); slider != nullptr && slider->getAnimator().isRunning())
            return true;
        if (auto* perform = dynamic_cast<PerformView*> (&component); perform != nullptr && perform->getAnimator().isRunning())
            return true;

        // Pages sit deeper in the tree, so the search goes down through the children and stops at
        // the first running animator.
        for (auto* child : component.getChildren())
            if (slidesUnder (*child))
                return true;

        return false;
    }
}

SolvaneApplication::SolvaneApplication()
    : VeltranoApplication ("SolvaneApp")
{
}

SolvaneApplication::~SolvaneApplication()
{
    // Turns the weak references null before the members are destroyed, so that a callback arriving
    // during their destruction does not reach a half-destroyed application.
    masterReference.clear();
}

juce::String SolvaneApplication::getDownloadsPageUrl()
{
    return SOLVANE_DOWNLOADS_URL;
}

//==================================================================================================
void SolvaneApplication::startUp (const juce::String& commandLine)
{
    VeltLogger::log (logSource, "Started " + getApplicationName() + " " + getApplicationVersion());

    // Must run before the commProperties step below, which reads the allowUsbMidi4All flag set
    // here.
    parseCommandLine (commandLine);
    // Without a display the X call behind it would dereference no connection.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        juce::Desktop::getInstance().setScreenSaverEnabled (false);
    openMidiPorts();
    restoreAudioDeviceSetup();
    setUpAppUpdater();

    registerUiInstanceFactories (commandLine);
    // Activation works through the callbacks registered on the line above, so these two calls
    // cannot change places.
    deviceTypes.activateDeviceType (DeviceTypeRegistry::pelundTypeId);
    // The window in which a detected device may change the view counts from here, after
    // activation, and not from the launch of the process.
    startTime = juce::Time::getMillisecondCounter();

    // The active type's runtime tree is looked up by name, which is why activation comes first.
    // The lookup gives an invalid tree when there is no such child, hence the isBound check that
    // follows.
    commProperties.attachExisting (runtimeRoot.getTree().getChildWithName (deviceTypes.getActiveDeviceTypeId()));

    if (allowUsbMidi4All && commProperties.isBound())
        commProperties.setAllowUsbMidi4All (true);

    juce::WeakReference<SolvaneApplication> weakThis (this);
    const auto started = startTime;
    commProperties.onHardwareSerialNumber = [weakThis, started] (juce::String serialNumber)
    {
        if (auto* application = weakThis.get())
            application->handleDetectedDevice (serialNumber, started);
    };
    commProperties.onReportCommsError = [weakThis]
    {
        if (auto* application = weakThis.get())
            application->reportCommsErrors();
    };
    // Switched on after both callbacks are assigned, so that a change heard from here on finds
    // them in place.
    commProperties.setListening (true);

    mainWindow = std::make_unique<VeltranoMainWindow> (juce::String(), persistentRoot.getTree(), runtimeRoot.getTree(),
                                                       &mainComponent, minimumWindowWidth, minimumWindowHeight,
                                                       maximumWindowWidth, maximumWindowHeight);
    mainWindow->setUsingNativeTitleBar (true);
    mainWindow->setVisible (true);
    mainWindow->setName (getApplicationName());
    setWindowIcon();

    // Both hooks capture a plain this. That holds because shutdown resets the barrier while the
    // application still exists, and messages of the barrier that run later stop at its cleared
    // flag before they call a hook.
    testBarrier = TestBarrier::createFromEnvironment ({
        [this]
        {
            std::vector<Comm*> links;
            for (const auto* pair : deviceTypes.getActiveInstances())
                links.push_back (pair->deviceInstance->getComm());
            return links;
        },
        [this] { return mainComponent.getAnimator().isRunning() || slidesUnder (mainComponent); } });
    // Comes after activation has opened the start view, so the dialog lands on top of it.
    sayIfSettingsWereReset();
}

juce::String SolvaneApplication::settingsResetMessage (const ValueTreeFile& file, const juce::String& applicationName)
{
    const auto start = "Your settings could not be read, so " + applicationName + " starts with its default settings.";

    // At most one of the two endings is added: a file that was moved aside decides before a
    // refused save is looked at.
    if (const auto& aside = file.getMovedAsideFile(); aside != juce::File())
        return start + " The unreadable file is kept as " + aside.getFullPathName() + ".";

    if (file.isSaveRefused())
        return start + " The unreadable file cannot be moved aside, so changes to the settings will not be saved.";

    return {};
}

void SolvaneApplication::sayIfSettingsWereReset()
{
    const auto message = settingsResetMessage (settingsFile, getApplicationName());

    if (message.isEmpty())
        return;

    SolvaneViewProperties descriptor (ViewNames::messageDialog, true);
    MessageDialogProperties dialog;
    dialog.attachOrCreate (descriptor.getTree());
    // The header is also the mark by which isShowingSettingsReset recognises this dialog on the
    // stack, so both must use the same constant.
    dialog.setCustomHeader (settingsResetHeader);
    dialog.setMessage (message);
    settingsResetRequest = descriptor.getTree();
    // A ValueTree is a handle to shared data, so the view gets a copy. The kept request stays
    // untouched, and handleDetectedDevice can copy it again to reopen the dialog.
    mainComponent.navigateTo (settingsResetRequest.createCopy());
}

// Looks through the whole stack, because another view may lie over the dialog. A view without a
// dialog child yields an invalid tree, whose property is void and so does not equal the header.
bool SolvaneApplication::isShowingSettingsReset()
{
    for (int i = 0; i < mainComponent.getNumViews(); ++i)
        if (auto* view = mainComponent.getView (i); view != nullptr
             && view->getViewProperties().getTree().getChildWithName (MessageDialogProperties::Ids::treeType)
                    .getProperty (MessageDialogProperties::Ids::CustomHeaderProperty) == settingsResetHeader)
            return true;

    return false;
}

void SolvaneApplication::shutdown()
{
    // Joins the barrier's reading thread while the links and the main component that its hooks ask
    // about still exist.
    testBarrier.reset();

    // Given back while the window system still exists: the desktop would do it on its way out,
    // after the window system is gone, and make a new one that nothing deletes.
    juce::Desktop::getInstance().setScreenSaverEnabled (true);

    // The service is process-wide: stopped and deleted here, before JUCE's own statics go.
    FirmwareUpdaterService::deleteInstance();
    VeltranoApplication::shutdown();

    if (auto* midi = MidiIo::getInstance())
        midi->closePorts();
}

bool SolvaneApplication::backButtonPressed()
{
    mainComponent.goBack (true);
    return true;
}

//==================================================================================================
juce::StringArray SolvaneApplication::splitArguments (const juce::String& commandLine)
{
    juce::StringArray arguments;
    // Quoted parts stay whole but keep their quote characters, which the loop below takes off.
    arguments.addTokens (commandLine, " \t\r\n", "\"'");
    arguments.trim();
    arguments.removeEmptyStrings();

    // Strips one matching outer pair: 'a b' has five characters, and substring (1, 4) leaves a b.
    // The length check keeps a lone quote character from counting as both ends of a pair.
    for (auto& argument : arguments)
        if (argument.length() >= 2 && (argument.startsWithChar ('"') || argument.startsWithChar ('\''))
             && argument.getLastCharacter() == argument[0])
            argument = argument.substring (1, argument.length() - 1);

    // Unquoting can produce new empty strings, as a bare pair of quotes does, so they are removed
    // a second time.
    arguments.removeEmptyStrings();
    return arguments;
}

void SolvaneApplication::parseCommandLine (const juce::String& commandLine)
{
    // Whole arguments are compared, so usbmidi=1 or --usbmidi does not switch the flag on.
    if (! splitArguments (commandLine).contains ("usbmidi"))
        return;

    allowUsbMidi4All = true;
    VeltLogger::log (logSource, "Enabling usb midi on this platform because we got the argument: ");
}

CommOptions SolvaneApplication::makeCommOptions (const juce::String& commandLine)
{
    return CommOptions::fromCommandLine (commandLine);
}

void SolvaneApplication::openMidiPorts()
{
    if (auto* midi = MidiIo::getInstance())
        midi->openPorts ("Veltrano Kiru 2", "Veltrano Kiru 2", "Kiru thru");
}

void SolvaneApplication::restoreAudioDeviceSetup()
{
    // SOLVANE_AUDIO_DEVICE=null: the Null device in place of the saved set-up, for machines
    // without a sound card.
    if (EngineAudioOutput::isNullDeviceRequested())
    {
        if (const auto error = EngineAudioOutput::prepareDeviceManager (*audioDeviceManager); error.isNotEmpty())
            VeltLogger::log (logSource, "ERROR --- Failed to open the Null audio device: " + error);

        // Returns after a failure too: once the Null device was asked for, the saved set-up is not
        // tried as a fallback.
        return;
    }

    const auto error = PersistentAudioSettings::restore (*audioDeviceManager, Pathfinder::getAudioPropertiesFile());

    // A failure is logged and no more, so start-up goes on without the restored set-up.
    if (error.isNotEmpty())
        VeltLogger::log (logSource, "ERROR --- Failed to restore audio: " + error);
}

void SolvaneApplication::setUpAppUpdater()
{
    // The key, the feed address and the event callback all go into this one object before init
    // receives it, so a further setting belongs above that call.
    auto& settings = getUpdaterSettings();
    AppUpdater::configure (settings, SOLVANE_UPDATE_PUBLIC_KEY);
    AppUpdater::setFeedUrl (settings, SOLVANE_UPDATE_FEED_URL);
    settings.onUpdateEvent = [] (const std::string&, AppUpdater::LogLevel) {};
    AppUpdater::init (settings);
}

void SolvaneApplication::registerUiInstanceFactories (const juce::String& commandLine)
{
    juce::WeakReference<SolvaneApplication> weakThis (this);

    // Only one type is listed here, although makeUiInstance can build two. That function is static
    // and needs no weak reference, unlike the callbacks on either side of it.
    deviceTypes.initialise (persistentRoot.getTree(), runtimeRoot.getTree(), { DeviceTypeRegistry::pelundTypeId },
                            [weakThis] (UiInstance* uiInstance)
                            {
                                if (auto* application = weakThis.get())
                                    application->bindUiInstance (uiInstance);
                            },
                            &SolvaneApplication::makeUiInstance,
                            [weakThis, commandLine]
                            {
                                // The command line was copied into the lambda, so it is still
                                // there whenever options are asked for. The call is virtual and
                                // reaches a subclass's makeCommOptions; default options are the
                                // answer once the application has gone.
                                auto* application = weakThis.get();
                                return application != nullptr ? application->makeCommOptions (commandLine) : CommOptions();
                            });
}

std::unique_ptr<UiInstance> SolvaneApplication::makeUiInstance (const juce::Identifier& typeId)
{
    if (typeId == DeviceTypeRegistry::kiruTypeId)
        return std::make_unique<KiruUiInstance> (typeId);

    if (typeId == DeviceTypeRegistry::pelundTypeId)
        return std::make_unique<PelundUiInstance> (typeId);

    return nullptr;
}

void SolvaneApplication::bindUiInstance (UiInstance* uiInstance)
{
    if (uiInstance == nullptr)
        return;

    // Trees first, then views, then the start view: navigateHome opens a view by its name, so the
    // name must be registered by then.
    mainComponent.attachTrees (uiInstance->getPersistentTree(), uiInstance->getRuntimeTree());
    uiInstance->registerViews (mainComponent);

    // Index 0 is the bottom of the stack. When a Home view is already there, a repeated binding
    // leaves the stack as it is.
    if (auto* bottom = mainComponent.getView (0); bottom != nullptr && bottom->getViewProperties().getHome())
        return;

    // An empty name: a start view was asked for that is not registered (logged by the instance).
    if (const auto initialView = uiInstance->getInitialViewName(); initialView.isNotEmpty())
        mainComponent.navigateHome (initialView);
}

void SolvaneApplication::setWindowIcon()
{
    const auto icon = juce::ImageCache::getFromMemory (SolvaneResources::AppIcon_png, SolvaneResources::AppIcon_pngSize);

    // The icon is set on the native peer, so startUp calls this after making the window, which is
    // used here without a null check. An image that did not load leaves the icon unchanged.
    if (auto* peer = mainWindow->getPeer(); peer != nullptr && icon.isValid())
        peer->setIcon (icon);
}

//==================================================================================================
juce::String SolvaneApplication::chooseDeviceErrorMessage (const juce::String& text)
{
    for (const auto& rule : alertRules)
    {
        // The text can be several errors joined by line breaks, and the needles of one rule may
        // come from different ones.
        const bool matches = std::all_of (rule.needles.begin(), rule.needles.end(),
                                          [&text] (const char* needle) { return text.contains (needle); });

        // A silencing rule returns here as well: a text with both needles of the first rule and
        // also "kErrorFileCommsBusy" gives an empty result, and the busy alert is not reached.
        if (matches)
            return rule.message != nullptr ? TRANS (rule.message) : juce::String();
    }

    return {};
}

void SolvaneApplication::reportCommsErrors()
{
    const auto errors = CommProperties::getCommsErrors();

    // Only what came since the last report: the list keeps every error since the start.
    juce::StringArray added;

    // With 3 errors reported and 5 in the list, indexes 3 and 4 are added. Should the list have
    // shrunk to 1, jmin starts the loop at 1 and nothing is added.
    for (int i = juce::jmin (reportedCommsErrors, errors.size()); i < errors.size(); ++i)
        added.add (errors[i]);

    // Stored before the early return, so that the count follows a list that became shorter and the
    // next error is not missed.
    reportedCommsErrors = errors.size();

    if (added.isEmpty())
        return;

    juce::WeakReference<SolvaneApplication> weakThis (this);
    // The new errors travel as one joined text, so a single report opens at most one dialog
    // however many errors it covers.
    runOnMessageThread ([weakThis, text = added.joinIntoString ("\n")]
    {
        if (auto* application = weakThis.get())
            application->showDeviceError (text);
    });
}

void SolvaneApplication::showDeviceError (const juce::String& text)
{
    const auto message = chooseDeviceErrorMessage (text);

    // Empty stands for two cases, no matching rule and a rule that silences the text; neither
    // opens a dialog.
    if (message.isEmpty())
        return;

    SolvaneViewProperties descriptor (ViewNames::messageDialog, true);
    MessageDialogProperties dialog;
    dialog.attachOrCreate (descriptor.getTree());
    dialog.setDialogType (MessageDialogProperties::error);
    dialog.setMessage (message);
    mainComponent.navigateTo (descriptor.getTree());
}

// Takes the same path as showDeviceError, but with the caller's header in place of the error type.
void SolvaneApplication::showMessageDialog (const juce::String& message, const juce::String& customHeader)
{
    SolvaneViewProperties descriptor (ViewNames::messageDialog, true);
    MessageDialogProperties dialog;
    dialog.attachOrCreate (descriptor.getTree());
    dialog.setCustomHeader (customHeader);
    dialog.setMessage (message);
    mainComponent.navigateTo (descriptor.getTree());
}

void SolvaneApplication::handleDetectedDevice (const juce::String& serialNumber, juce::uint32 startTimeMs)
{
    // The $1 placeholder is filled in after translation, so the text that is looked up stays the
    // same whatever replaces it.
    auto messageTemplate = TRANS ("For Kiru $1, download the Kiru $1 app at") + "\n" + getDownloadsPageUrl() + " ";
    auto titleTemplate = TRANS ("Kiru $1 Connected");

    juce::WeakReference<SolvaneApplication> weakThis (this);

    // Generation 2 is dealt with before the serial number is checked, so the length rule further
    // down does not apply to it.
    if (commProperties.getConnectedDeviceGeneration() == 2)
    {
        // Logged even when the device comes too late to change the view. The elapsed time below is
        // an unsigned difference, which survives a wrap of the counter: a start of 4294967000 and
        // a present 704 give 1000 ms, inside the window. Exactly 5000 ms is already too late.
        VeltLogger::log (logSource, "Kiru 2 detected with serial number " + serialNumber);

        // A start view asked for by the environment stays.
        if (KiruUiInstance::getStartViewSetting().isNotEmpty()
             || juce::Time::getMillisecondCounter() - startTimeMs >= detectedDeviceHomeWindowMs)
            return;

        // The top view is looked at when the message runs, not when the device was detected, so a
        // change of view in between is taken into account.
        runOnMessageThread ([weakThis]
        {
            auto* application = weakThis.get();

            if (application == nullptr)
                return;

            auto& main = application->mainComponent;
            const auto* top = main.getCurrentView();

            if (top == nullptr || top->getViewProperties().getViewName() != ViewNames::slider)
            {
                // The home view takes the whole stack: a settings-reset dialog not yet closed
                // comes back over it.
                const bool resetSaid = application->isShowingSettingsReset();
                main.navigateHome (ViewNames::slider);

                // The answer had to be taken before navigateHome, which removes the dialog from
                // the stack. One that the user has already closed is not brought back.
                if (resetSaid)
                    main.navigateTo (application->settingsResetRequest.createCopy());
            }
        });
        return;
    }

    // Every generation value other than 2 gets here. Without a real serial number of nine
    // characters there is neither a log line nor a dialog.
    if (serialNumber.length() != 9 || serialNumber == CommProperties::noSerialNumber)
        return;

    VeltLogger::log (logSource, "kiru detected with serial number " + serialNumber);
    // replace changes all occurrences, so both places in the message become (1); the untranslated
    // title reads "Kiru (1) Connected".
    const auto message = messageTemplate.replace ("$1", "(1)");
    const auto title = titleTemplate.replace ("$1", "(1)");

    runOnMessageThread ([weakThis, message, title]
    {
        if (auto* application = weakThis.get())
            application->showMessageDialog (message, title);
    });
}
