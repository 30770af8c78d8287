#pragma once

#include "comm/state/CommProperties.h"
#include "device/KiruDeviceProperties.h"
#include "shell/Ticker.h"
#include "ui/framework/widgets/SolvaneLookAndFeel.h"

/**
    The one-line strip at the bottom of the start view that tells which of the device's folders the
    link is reading: "Scanning Kiru 2: " and the kind ("Songs", "Presets (Drum)", "Samples (set)",
    "Samples"). Every folder listing the device returns shows it again; it hides 5 s after the last.
    While the link reports no device, the strip says so ("No device connected") until one is
    connected; a device in an update mode is left to the update's own screens.

    Threads: the listing is heard on the message thread (docs/device-tree-threads.md); the text and
    the time-out are touched there only. The time-out runs on a Ticker, so tests step it by hand.
*/
class StatusBar : public juce::Component
{
public:
    /** The regular typeface at 16 for the label. */
    class LookAndFeel : public SolvaneLookAndFeel
    {
    public:
        juce::Font getLabelFont (juce::Label&) override;
    };

    static constexpr int displayTimeMs = 5000;
    static constexpr const char* noDeviceText = "No device connected";

    /** The application tree is not used; the device tree is bound without creating. */
    StatusBar (juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~StatusBar() override;

    /** The scanning text of a device folder path ("/Songs", "/Presets/Drum", ...). */
    static juce::String makeScanningText (const juce::String& folderPath);

    /** Shows the scanning text of the path. */
    void showScanning (const juce::String& folderPath);
    /** Shows the text: visible, text set, the 5 s time-out restarted. */
    void showText (const juce::String& text);

    /** The no-device text for a link that reports none, cleared once it reports one. */
    void showConnectionStatus (ConnectionStatus status);

    void resized() override;

    juce::String getText() const                        { return label.getText(); }
    juce::Label& getLabel() noexcept                    { return label; }
    /** The time-out (tests make it manual). */
    Ticker& getTimeout() noexcept                       { return timeout; }

private:
    void onDirectoryListingReceived();
    void timeoutPassed();

    KiruDeviceProperties deviceProperties;
    CommProperties commProperties;
    bool showingNoDevice = false;
    juce::Label label;
    LookAndFeel lookAndFeel;
    Ticker timeout { [this] { timeoutPassed(); } };

    JUCE_DECLARE_NON_COPYABLE (StatusBar)
};
