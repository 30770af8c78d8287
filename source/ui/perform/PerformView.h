#pragma once

#include "gestures/MidiGestureParser.h"
#include "library/LibraryContext.h"
#include "library/SongLibrary.h"
#include "ui/framework/SolvaneFullView.h"
#include "ui/framework/animation/Animator.h"
#include "ui/framework/widgets/ClickableLabel.h"
#include "ui/framework/widgets/DrawableButtonNoBackground.h"
#include "ui/framework/widgets/ModeButtonWithLabel.h"
#include "ui/framework/widgets/SolvaneLookAndFeel.h"
#include "ui/perform/TransportComponent.h"
#include "ui/perform/VisualizerComponent.h"

#include <array>
#include <functional>
#include <memory>

/**
    The "PLAY" page, the screen shown while the device is played. From the top: a title row (the
    device's name, a caret that opens the settings row, the USB or Bluetooth indicator, the button
    to the hardware settings); the four part buttons, or over them, when opened, the settings row
    with Tempo, Key, Save, Share and Songs; the pad display with the preset badge; the transport
    and the button to the part settings.

    Save keeps the device's song in the library (SongManager::makeSongCallbacks): the progress
    dialog while the device sends its song, "Overwrite Song Dialog" first when the library holds
    a song of that name and nothing was loaded or saved since the device connected, and a line at
    the end: the song is saved, or why it was not. Share opens "Share Song" for the current song: the library's song
    of the device's song name, whose file holds its loops, else the edit buffer's. Songs opens the
    song library ("SONGS").

    Everything it changes on the device it changes through the device tree; everything it opens it
    opens by name through the view controller, with the bottom transition. While disconnected the
    page keeps what needs no device: the caret and the settings row, with Songs, and Share when the
    page has a song to share; Tempo, Key and Save, the part buttons, the pad display, the transport
    and the part settings are disabled, and a line under the row's buttons says why. No part
    button is lit and no link indicator shows.

    The page owns the performance tree its pad display draws and the MIDI gesture parser that
    writes it; the parser listens to the process-wide MIDI hub for the page's life.

    Threads: everything on the message thread (device-tree and link-state callbacks come there,
    docs/device-tree-threads.md). Work posted for later holds a safe pointer: the start view
    rebuilds its pages, so a page may be gone when a post arrives.
*/
class PerformView : public SolvaneFullView,
                    private juce::ValueTree::Listener
{
public:
    class FirstRowBackground : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;
    };

    /** The regular typeface at 13, for the settings row's note. */
    class NoteLookAndFeel : public SolvaneLookAndFeel
    {
    public:
        juce::Font getLabelFont (juce::Label&) override;
    };

    class SettingsRow : public juce::Component
    {
    public:
        SettingsRow();
        ~SettingsRow() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        juce::DrawableButton metronomeButton { "metronomeButton", juce::DrawableButton::ImageAboveTextLabel };
        juce::DrawableButton tuningButton { "tuningButton", juce::DrawableButton::ImageAboveTextLabel };
        juce::DrawableButton saveButton { "saveButton", juce::DrawableButton::ImageAboveTextLabel };
        juce::DrawableButton shareButton { "shareButton", juce::DrawableButton::ImageAboveTextLabel };
        juce::DrawableButton songsButton { "songsButton", juce::DrawableButton::ImageAboveTextLabel };
        /** One line under the buttons, shown while disconnected: why Tempo, Key and Save are off. */
        juce::Label offlineNote;

        /** Left to right. */
        std::array<juce::DrawableButton*, 5> getButtons() noexcept
            { return { &metronomeButton, &tuningButton, &saveButton, &shareButton, &songsButton }; }

        static constexpr const char* offlineText = "Tempo, Key and Save need Kiru connected.";

    private:
        NoteLookAndFeel noteLookAndFeel;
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

    /** Save: the device's song into the library (see the class comment). */
    void saveSong();
    /** Share: "Share Song" for the current song. */
    void shareSong();
    /** The song the page shares: the library's song named as the device's, else the edit song;
        invalid when the device tree holds no song. */
    juce::ValueTree getSongToShare() const;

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
    void askToOverwrite (const juce::String& name, std::function<void()> overwrite, std::function<void()> cancel);
    /** The name of the song the device holds, as the page last heard it. */
    juce::String editSongName() const;
    void showSaveProgress();
    void finishSave();
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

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

    // The song actions' wrappers and pending state, and what the edit buffer said of the last save.
    LibraryContext libraryContext;
    juce::ValueTree editBufferFlags;
    bool saveAnswered = false;
    juce::String saveFailure;

    JUCE_DECLARE_NON_COPYABLE (PerformView)
};
