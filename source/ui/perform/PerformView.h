#pragma once

#include "gestures/MidiGestureParser.h"
#include "library/SongLibrary.h"
#include "ui/framework/SolvaneFullView.h"
#include "ui/framework/animation/Animator.h"
#include "ui/framework/widgets/DrawableButtonNoBackground.h"
#include "ui/framework/widgets/ModeButtonWithLabel.h"
#include "ui/framework/widgets/SolvaneLookAndFeel.h"
#include "ui/perform/ClickableLabel.h"
#include "ui/perform/TransportComponent.h"
#include "ui/perform/VisualizerComponent.h"

#include <functional>
#include <memory>

/**
    The "PLAY" page, the screen shown while the device is played. From the top: a title row (the
    device's name, a caret that opens the settings row, the USB or Bluetooth indicator, the button
    to the hardware settings); the four part buttons, or over them, when opened, the settings row
    with Tempo and Key; the pad display with the preset badge; the transport and the button to the
    part settings.

    Everything it changes on the device it changes through the device tree; everything it opens it
    opens by name through the view controller, with the bottom transition. While disconnected all
    but the hardware-settings button is disabled and the caret hidden.

    The page owns the performance tree its pad display draws and the MIDI gesture parser that
    writes it; the parser listens to the process-wide MIDI hub for the page's life.

    Threads: everything on the message thread (device-tree and link-state callbacks come there,
    docs/device-tree-threads.md). Work posted for later holds a safe pointer: the start view
    rebuilds its pages, so a page may be gone when a post arrives.
*/
class PerformView : public SolvaneFullView
{
public:
    class FirstRowBackground : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;
    };

    class SettingsRow : public juce::Component
    {
    public:
        SettingsRow();

        void paint (juce::Graphics& g) override;
        void resized() override;

        juce::DrawableButton metronomeButton { "metronomeButton", juce::DrawableButton::ImageAboveTextLabel };
        juce::DrawableButton tuningButton { "tuningButton", juce::DrawableButton::ImageAboveTextLabel };
    };

    class UsbConnectedLookAndFeel : public SolvaneLookAndFeel
    {
    public:
        /** The regular typeface at 14. */
        juce::Font getLabelFont (juce::Label&) override;
    };

    static constexpr int settingsSlideAnimationId = 0;
    static constexpr juce::uint32 connectedDeviceGlyphColour = 0xff1ebeff;

    PerformView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~PerformView() override;

    void resized() override;

    void updateConnectedState (bool connected);
    void updatePartButtons (int mode);
    void animateSettingsRow (bool show);
    /** Opens the named song dialog over the edit-buffer song. */
    void openSongView (const juce::String& viewName);

    //==============================================================================================
    // Parts, for the tests and the start view

    FirstRowBackground& getFirstRowBackground() noexcept        { return firstRowBackground; }
    SettingsRow& getSettingsRow() noexcept                      { return settingsRow; }
    ModeButtonWithLabel& getPartButton (int mode)               { return partButtons[mode]; }
    DrawableButtonNoBackground& getShowSettingsRowButton() noexcept { return showSettingsRowButton; }
    DrawableButtonNoBackground& getHardwareSettingsButton() noexcept { return hardwareSettingsButton; }
    DrawableButtonNoBackground& getPartSettingsButton() noexcept { return partSettingsButton; }
    DrawableButtonNoBackground& getBleConnected() noexcept      { return bleConnected; }
    ClickableLabel& getTitleLabel() noexcept                    { return titleLabel; }
    ClickableLabel& getUsbLabel() noexcept                      { return usbLabel; }
    TransportComponent& getTransport() noexcept                 { return transport; }
    VisualizerComponent& getVisualizer() noexcept               { return *visualizer; }
    MidiGestureParser& getGestureParser() noexcept              { return *gestureParser; }
    juce::ValueTree getPerformanceTree() const                  { return performanceTree; }
    Animator& getAnimator() noexcept                            { return animator; }
    /** The hardware button's picture now: true for the blue (connected) one. */
    bool showsConnectedDeviceGlyph() const noexcept             { return deviceGlyphIsBlue; }

private:
    FirstRowBackground firstRowBackground;
    SettingsRow settingsRow;
    std::function<void (juce::String)> selectPartCallback;
    std::function<void (juce::String)> reselectPartCallback;
    SongLibrary songLibrary;
    ModeButtonWithLabel partButtons[4];
    DrawableButtonNoBackground showSettingsRowButton;
    DrawableButtonNoBackground hardwareSettingsButton;
    DrawableButtonNoBackground partSettingsButton;
    DrawableButtonNoBackground bleConnected;
    ClickableLabel titleLabel;
    ClickableLabel usbLabel;
    UsbConnectedLookAndFeel usbLookAndFeel;
    TransportComponent transport;
    std::unique_ptr<VisualizerComponent> visualizer;
    std::unique_ptr<MidiGestureParser> gestureParser;
    juce::ValueTree performanceTree;
    Animator animator { 30 };

    std::unique_ptr<juce::Drawable> whiteDeviceGlyph, blueDeviceGlyph;
    bool deviceGlyphIsBlue = false;

    JUCE_DECLARE_NON_COPYABLE (PerformView)
};
