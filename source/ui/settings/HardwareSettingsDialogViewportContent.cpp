/*
 * Builds the column of hardware rows and keeps it in step with properties attached to the
 * application and device trees. A switch writes its property, and property callbacks set the rows;
 * showInitialValues fills them once at the start. The link status enables or disables the device's
 * rows, while the firmware version decides whether the update block shows. Update requests from
 * clicks and dropped files meet in startFirmwareUpdate, which needs a serial link. When the audio
 * selector changes height, the column tells its owner, which lays it out again.
 */
#include "ui/settings/HardwareSettingsDialogViewportContent.h"

#include "shell/AppUpdater.h"
#include "shell/VeltLogger.h"
#include "ui/framework/OkCancelDialogWithContext.h"
#include "ui/framework/Typefaces.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/settings/HardwareSettingsDialogContent.h"

#include <algorithm>
#include <cmath>

HardwareSettingsDialogViewportContent::HardwareSettingsDialogViewportContent (std::function<void()> closeAction, juce::ValueTree,
                                                                              juce::ValueTree applicationTree, juce::ValueTree device,
                                                                              FirmwareUpdateAccess& access)
    : connectionButtons (applicationTree, device, blockColour),
      firmwareUpdateBlock (applicationTree, device, blockColour),
      midiMode (device, "MIDI Mode", { "MPE", "Single", "Per Part" }),
      pitchBend (device, "Pitch bend scale", { "0%", "25%", "75%", "100%" }),
      deviceTree (device),
      firmwareAccess (access),
      close (std::move (closeAction))
{
    audioDeviceSelector = std::make_unique<AudioSelector> (*audioDeviceManager, 1, 1, 1, 2, false, false, true, true);
    audioDeviceSelector->setLookAndFeel (&audioSelectorLookAndFeel);
    audioDeviceSelector->setItemHeight (30);
    onFilesDropped = [this] (const juce::Array<juce::File>& files) { startFirmwareUpdate (files); };

    appProperties.attachExisting (applicationTree);
    deviceProperties.attachExisting (deviceTree);
    commProperties.attachExisting (deviceTree);
    firmwareUpdateProperties.attachExisting (deviceTree);
    directoryCounters.attachExisting (applicationTree);

    bindRows();
    // Read before addRows, which needs it. bindRows sets no callback for it, so a later change in
    // the tree does not add or remove the connection block.
    usbMidiForAll = commProperties.getAllowUsbMidi4All();
    addRows();
    showInitialValues();
}

HardwareSettingsDialogViewportContent::~HardwareSettingsDialogViewportContent()
{
    // The callbacks capture this and touch the rows, so listening ends before any member is
    // destroyed.
    appProperties.setListening (false);
    deviceProperties.setListening (false);
    commProperties.setListening (false);
    firmwareUpdateProperties.setListening (false);
    // The selector reads the manager while it goes.
    audioDeviceSelector->setLookAndFeel (nullptr);
    audioDeviceSelector.reset();
}

void HardwareSettingsDialogViewportContent::bindRows()
{
    autoPowerOff.toggle.onToggle = [this] (bool on)
    {
        // The hold starts before the write, so it is already in place when the property's change
        // comes back through onAutoPowerDown. The other switches keep the same order.
        autoPowerOff.toggle.setPendingFor (switchHoldMs);
        deviceProperties.setAutoPowerDown (on ? 1 : 0);
    };
    speakerWithUsb.toggle.onToggle = [this] (bool on)
    {
        speakerWithUsb.toggle.setPendingFor (switchHoldMs);
        deviceProperties.setSpeakerEnable (on);
    };
    hapticFeedback.toggle.onToggle = [this] (bool on)
    {
        hapticFeedback.toggle.setPendingFor (switchHoldMs);
        deviceProperties.setVibration (on);
    };
    // The device takes a while to change how it uses USB; the row says so while it holds.
    usbCharging.setHoldNote ("Kiru is changing USB mode: wait " + juce::String (usbChargingHoldMs / 1000) + " s");
    usbCharging.toggle.onToggle = [this] (bool on)
    {
        usbCharging.toggle.setPendingFor (usbChargingHoldMs);
        // Charging is the opposite of mobile MIDI mode. The value is inverted here, in
        // onMobileMidiMode and in showInitialValues; the three must stay alike.
        deviceProperties.setMobileMidiMode (! on);
    };

    firmwareUpdateBlock.onClick = [this] { firmwareUpdateClicked(); };
    // The shift key is read at the moment of the click and passed on as a bool, so the handler
    // itself does not depend on the keyboard.
    firmwareVersionRow.onClick = [this] { firmwareVersionClicked (juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown()); };
    appVersionRow.onClick = [this] { appVersionClicked (juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown()); };
    rescanRow.button.onClick = [this] { rescanDevice(); };

    appProperties.onCommTypeChanged = [this] (CommType type) { connectionButtons.showCommType (type); };
    deviceProperties.onBatteryChargePercent = [this] (uint8_t percent) { battery.setChargePercent (percent); };
    deviceProperties.onAutoPowerDown = [this] (bool on) { autoPowerOff.toggle.setState (on); };
    deviceProperties.onSpeakerEnable = [this] (bool on) { speakerWithUsb.toggle.setState (on); };
    deviceProperties.onVibration = [this] (bool on) { hapticFeedback.toggle.setState (on); };
    deviceProperties.onMobileMidiMode = [this] (bool on) { usbCharging.toggle.setState (! on); };
    commProperties.onHardwareSerialNumber = [this] (juce::String serial) { serialNumberRow.setValueText (serial); };
    commProperties.onFirmwareVersion = [this] (juce::String version) { showFirmwareVersion (version); };
    // Both steps are needed: the first enables or disables the rows, and the second renews the
    // version text, because "(Latest)" may be shown only while the device is connected.
    commProperties.onConnectedStatus = [this] (ConnectionStatus status)
    {
        setConnectionStatus ((int) status);
        showFirmwareVersion (commProperties.getFirmwareVersion());
    };
    // A feed read (or failed) since the dialog opened changes what the version row may claim.
    firmwareUpdateProperties.onUpdateInfoDownloadedChanged = [this] (bool) { showFirmwareVersion (commProperties.getFirmwareVersion()); };

    // Listening starts once the callbacks above are in place. Values set earlier are not lost, as
    // showInitialValues reads them from the properties afterwards.
    appProperties.setListening (true);
    deviceProperties.setListening (true);
    commProperties.setListening (true);
    firmwareUpdateProperties.setListening (true);
}

void HardwareSettingsDialogViewportContent::addRows()
{
    if (usbMidiForAll)
    {
        addAndMakeVisible (connectionButtons);
        addAndMakeVisible (separators[0]);
    }

    // This is not the order on screen, which resized decides: usbCharging, for one, is placed
    // under midiMode. The update block and its separator are added even when there is no update;
    // showFirmwareVersion then hides them.
    for (juce::Component* row : std::initializer_list<juce::Component*> {
             &firmwareUpdateBlock, &separators[1], &battery, &autoPowerOff, &speakerWithUsb, &hapticFeedback, &usbCharging,
             &separators[2], &midiMode, &separators[3], &pitchBend, &separators[4], &serialNumberRow, &firmwareVersionRow,
             &appVersionRow, &separators[5], &rescanRow, audioDeviceSelector.get() })
        addAndMakeVisible (row);
}

void HardwareSettingsDialogViewportContent::showInitialValues()
{
    connectionButtons.showCommType (appProperties.getCommType());
    // The remainder gives what the uint8_t of onBatteryChargePercent would hold, so a stored 300
    // shows as 44 either way.
    battery.setChargePercent (deviceProperties.getBatteryChargePercent() % 256);
    autoPowerOff.toggle.setState (deviceProperties.getAutoPowerDown());
    speakerWithUsb.toggle.setState (deviceProperties.getSpeakerEnable());
    hapticFeedback.toggle.setState (deviceProperties.getVibration());
    usbCharging.toggle.setState (! deviceProperties.getMobileMidiMode());
    showFirmwareVersion (commProperties.getFirmwareVersion());
    serialNumberRow.setValueText (commProperties.getHardwareSerialNumber());
    appVersionRow.setValueText (SOLVANE_VERSION);
    // Comes after showFirmwareVersion, which decides whether the update block is visible:
    // setConnectionStatus sets the enabled state of that block only while it shows.
    setConnectionStatus ((int) commProperties.getConnectedStatus());
}

// Any status other than connected disables the rows. The connection buttons and the audio selector
// are left out of the list, so they can be used without a device. During construction the column
// has no parent yet, so no dialog is found and no layout is asked for.
void HardwareSettingsDialogViewportContent::setConnectionStatus (int status)
{
    const auto connected = status == (int) ConnectionStatus::connected;

    for (juce::Component* row : std::initializer_list<juce::Component*> {
             &battery, &autoPowerOff, &speakerWithUsb, &hapticFeedback, &usbCharging, &midiMode, &pitchBend,
             &serialNumberRow, &firmwareVersionRow, &appVersionRow, &rescanRow })
        row->setEnabled (connected);

    battery.setDevicePresent (connected);

    if (firmwareUpdateBlock.isVisible())
        firmwareUpdateBlock.setEnabled (connected);

    // The content's height follows outOfDate: the dialog lays it out again.
    if (auto* dialog = findParentComponentOfClass<HardwareSettingsDialogContent>())
        dialog->resized();
}

void HardwareSettingsDialogViewportContent::showFirmwareVersion (const juce::String& version)
{
    // The version is read again from the tree, not taken from the argument.
    const auto installed = commProperties.getFirmwareVersion();
    outOfDate = firmwareAccess.isNewerThanInstalled (installed);
    firmwareUpdateBlock.setVisible (outOfDate);
    separators[1].setVisible (outOfDate);

    // "Latest" is a claim: only a feed read in this run, about a device that is there, makes it.
    // Not the feed flag, which the start view pulses true with no feed at all.
    const auto deviceVersionKnown = commProperties.getConnectedStatus() == ConnectionStatus::connected
                                 && installed.containsAnyOf ("123456789");
    // A version with no digit from 1 to 9, such as "0.0.0" or an empty text, counts as not known
    // and does not get "(Latest)".
    const auto latest = deviceVersionKnown && firmwareAccess.wasFeedRead();

    // Out of date wins over latest. With neither, the version stands alone, which says that
    // nothing is known about newer ones.
    const auto shown = version + (outOfDate ? " (Out of date)" : latest ? " (Latest)" : "");

    // Said in the log when it changes, read back from the row, where a check of the screen can read it.
    const auto before = firmwareVersionRow.valueLabel.getText();
    firmwareVersionRow.setValueText (shown);

    if (firmwareVersionRow.valueLabel.getText() != before)
        VeltLogger::log ("HardwareSettings", "Firmware version shown: " + firmwareVersionRow.valueLabel.getText());
}

bool HardwareSettingsDialogViewportContent::isSerialLink() const
{
    return appProperties.getCommType() == CommType::serialCommType;
}

// The click handlers pass an empty list, so their request carries no paths; a drop passes the
// files. Over any link but serial no request is made and the user is asked to connect by USB.
void HardwareSettingsDialogViewportContent::startFirmwareUpdate (const juce::Array<juce::File>& files)
{
    if (! isSerialLink())
    {
        showConnectViaUsbPrompt();
        return;
    }

    juce::StringArray paths;

    for (const auto& file : files)
        paths.add (file.getFullPathName());

    FirmwareUpdateRequest request;
    request.controller = findParentComponentOfClass<ViewController>();
    request.deviceTree = deviceTree;
    request.serialPortName = firmwareUpdateProperties.getSerialPortName();
    request.files = paths;
    firmwareAccess.startRequest (request);
}

void HardwareSettingsDialogViewportContent::showConnectViaUsbPrompt()
{
    auto* controller = findParentComponentOfClass<ViewController>();

    if (controller == nullptr)
        return;

    // Read while the dialog is built, inside navigateTo.
    const std::function<void()> dismiss = [] {};
    controller->navigateTo (makeOkCancelRequest ("Firmware Update Available", "Connect Kiru via USB to update firmware.",
                                                 "DISMISS", &dismiss, {}, nullptr,
                                                 SolvaneViewProperties::dontGoBack, SolvaneViewProperties::goBackOnce, false));
}

void HardwareSettingsDialogViewportContent::firmwareUpdateClicked()
{
    // Asked again at the click, since outOfDate only holds the answer from the last call of
    // showFirmwareVersion.
    if (firmwareAccess.isNewerThanInstalled (commProperties.getFirmwareVersion()))
        startFirmwareUpdate ({});
}

void HardwareSettingsDialogViewportContent::firmwareVersionClicked (bool shiftHeld)
{
    // Unlike the update block, a shift-click does not ask whether a newer version exists, so it
    // can start an update on a device that is up to date. A plain click does nothing.
    if (shiftHeld)
        startFirmwareUpdate ({});
}

void HardwareSettingsDialogViewportContent::appVersionClicked (bool shiftHeld)
{
    auto& settings = getUpdaterSettings();

    // The updater must be both enabled and initialised before its check may be started from here;
    // otherwise the click is ignored.
    if (shiftHeld && settings.enabled && settings.initialised)
        AppUpdater::checkWithUi (settings);
}

void HardwareSettingsDialogViewportContent::rescanDevice()
{
    // The scan is triggered before the dialog closes, because closing may destroy this component
    // and its properties with it.
    directoryCounters.triggerForcedDirScan (commProperties.getHardwareSerialNumber());

    if (close)
        close();
}

bool HardwareSettingsDialogViewportContent::isFirmwareFilePath (const juce::String& path)
{
    const juce::File file (path);

    // A folder is accepted whatever its name and contents.
    if (file.isDirectory())
        return true;

    // Case-sensitive on purpose: the device's tools only take these spellings.
    const auto name = file.getFileName();
    // Only the part from the last dot counts: "kiru.bin.txt" gives ".txt" and is refused, and a
    // name without a dot gives an empty extension, which matches nothing.
    const auto dot = name.lastIndexOfChar ('.');
    const auto extension = dot < 0 ? juce::String() : name.substring (dot);
    return extension == ".zip" || extension == ".cyacd" || extension == ".hex" || extension == ".bin";
}

bool HardwareSettingsDialogViewportContent::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (! isSerialLink())
        return false;

    // One fitting path is enough to accept the whole drag; filesDropped then passes on all the
    // paths, including those that do not fit.
    return std::any_of (files.begin(), files.end(), [] (const juce::String& path) { return isFirmwareFilePath (path); });
}

void HardwareSettingsDialogViewportContent::fileDragEnter (const juce::StringArray&, int, int)
{
    if (isSerialLink())
        repaint();
}

void HardwareSettingsDialogViewportContent::fileDragExit (const juce::StringArray&)
{
    if (isSerialLink())
        repaint();
}

void HardwareSettingsDialogViewportContent::filesDropped (const juce::StringArray& paths, int, int)
{
    // Tested again at the drop, as the link kind can have changed since the drag was accepted.
    if (! isSerialLink())
        return;

    juce::Array<juce::File> files;

    for (const auto& path : paths)
        files.add (juce::File (path));

    if (onFilesDropped)
        onFilesDropped (files);
}

HardwareSettingsDialogViewportContent::AudioSelectorLookAndFeel::AudioSelectorLookAndFeel()
{
    const juce::Colour grey (LabelAndSingleButton::SingleButtonRowLookAndFeel::upColour);
    setColour (juce::ComboBox::backgroundColourId, grey);
    setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::ComboBox::textColourId, juce::Colours::white);
    setColour (juce::ComboBox::arrowColourId, juce::Colours::white);
    setColour (juce::TextButton::buttonColourId, grey);
    setColour (juce::PopupMenu::backgroundColourId, grey);
}

juce::Font HardwareSettingsDialogViewportContent::AudioSelectorLookAndFeel::getLabelFont (juce::Label& label)
{
    // The toolkit gives its names a third of the column: a long one ("Active output channels:")
    // takes a smaller size, down to 12, rather than being squeezed.
    auto font = makeRegularFont (16.0f);
    // The width left for text once the label's border is taken off; it can be zero or less before
    // the label has been laid out.
    const auto room = (float) label.getBorderSize().subtractedFrom (label.getLocalBounds()).getWidth();
    const auto needed = font.getStringWidthFloat (label.getText());

    // The size shrinks in proportion and is rounded down to a quarter: a text needing 120 in a
    // room of 100 gives 13.33, so 13.25. In a room of 60 it would give 8 and is held at 12. With
    // no room the font stays at 16.
    if (room > 0.0f && needed > room)
        font = makeRegularFont (juce::jmax (12.0f, std::floor (16.0f * room / needed * 4.0f) / 4.0f));

    return font;
}

juce::Font HardwareSettingsDialogViewportContent::AudioSelectorLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makeRegularFont (16.0f);
}

juce::Font HardwareSettingsDialogViewportContent::AudioSelectorLookAndFeel::getPopupMenuFont()
{
    return makeRegularFont (16.0f);
}

void HardwareSettingsDialogViewportContent::AudioSelector::childBoundsChanged (juce::Component*)
{
    // The resized call below moves the selector's children, which calls this method again; the
    // flag ends that recursion.
    if (layingOut)
        return;

    // The toolkit's layout sets the selector's height from its panel's.
    const juce::ScopedValueSetter<bool> guard (layingOut, true);
    resized();
}

int HardwareSettingsDialogViewportContent::getNeededHeight() const
{
    // The rows' full heights (resized gives them), then the selector.
    const auto blocks = (usbMidiForAll ? 1 : 0) + (outOfDate ? 1 : 0);
    // These terms mirror the heights placed in resized and must change with them: 60 + 45 for each
    // optional block, then the fixed rows, which come to 765. One block makes it 870.
    const auto rows = 105 * blocks + 45 * 5 + 90 + 45 + 45 + 90 + 45 * 6;
    return rows + audioDeviceSelector->getHeight() + roomBelowSelector;
}

void HardwareSettingsDialogViewportContent::childBoundsChanged (juce::Component* child)
{
    // Bounds set by the column's own resized are not reported. Otherwise the owner would lay out
    // the column again from within its layout, and so on without end.
    if (layingOut || child != audioDeviceSelector.get())
        return;

    if (onSelectorResized)
        onSelectorResized();
}

void HardwareSettingsDialogViewportContent::resized()
{
    const juce::ScopedValueSetter<bool> guard (layingOut, true);
    const auto w = getWidth();
    // Up to 400 wide and centred, with at least 15 free on each side: a width of 800 puts the
    // column at 200, and a width of 300 makes it 270 wide at 15.
    const auto columnWidth = std::min (400, w - 30);
    const auto columnX = (w - columnWidth) / 2;
    auto remaining = getHeight();
    auto y = 0;

    const auto place = [&] (juce::Component& row, int rowHeight)
    {
        // When height runs out, a row keeps its full height and is centred on the slot that is
        // left. With 25 remaining, a row of 45 starts 10 above y; after it the slots are 0 and y
        // stays put.
        const auto slot = std::min (remaining, rowHeight);
        row.setBounds (columnX, y + juce::roundToInt ((slot - rowHeight) / 2.0), columnWidth, rowHeight);
        y += slot;
        remaining -= slot;
    };

    if (usbMidiForAll)
    {
        place (connectionButtons, 60);
        place (separators[0], 45);
    }

    // Rows that are not shown take no slot, so those below move up. The test is the same flag that
    // getNeededHeight counts.
    if (outOfDate)
    {
        place (firmwareUpdateBlock, 60);
        place (separators[1], 45);
    }

    for (auto* row : std::initializer_list<juce::Component*> { &battery, &autoPowerOff, &speakerWithUsb, &hapticFeedback, &separators[2] })
        place (*row, 45);

    place (midiMode, 90);
    place (usbCharging, 45);
    place (separators[3], 45);
    place (pitchBend, 90);

    for (auto* row : std::initializer_list<juce::Component*> { &separators[4], &serialNumberRow, &firmwareVersionRow,
                                                              &appVersionRow, &rescanRow, &separators[5] })
        place (*row, 45);

    // In the column, as the rows are. The selector then sets its height to what it shows.
    audioDeviceSelector->setBounds (columnX, y, columnWidth, std::min (remaining, 300));
}
