#pragma once

#include "comm/state/CommProperties.h"
#include "device/KiruDeviceProperties.h"
#include "shell/Ticker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

/**
    The looper transport of the perform page: a play button and a record button that show the
    device's transportState and, when pressed, write transportCommand through the device tree's
    forced write, so the same command given twice reaches the device twice.

    It keeps no transport state of its own: the press table reads transportState at the moment of
    the press, and the display always shows the last state it was told about (the one at bind
    included), each change posted to the message thread.

    Time: the play button's long press and the record button's pulse run on Tickers (tests swap in
    manual sources). Everything runs on the message thread.
*/
class TransportComponent : public juce::Component,
                           public juce::Button::Listener
{
public:
    /** What a press writes, by transportState; -1 writes nothing. States without a row: nothing. */
    struct PressRow
    {
        int state;
        int playShort;
        int playLong;
        int record;
    };

    /** What a transportState shows. States without a row show the play face, steady. */
    struct DisplayRow
    {
        int state;
        int playFace;           // 0 stop face, 1 play face
        bool recordPulsing;
    };

    static constexpr std::array<PressRow, 5> pressTable { {
        { 0, 5, 7, 1 },
        { 1, 5, 7, 1 },
        { 2, 5, 7, 1 },
        { 3, 6, 7, 1 },
        { 4, 5, 7, 5 },
    } };

    static constexpr std::array<DisplayRow, 3> displayTable { {
        { 2, 0, true  },
        { 3, 0, false },
        { 4, 0, true  },
    } };
    static constexpr DisplayRow otherStateDisplay { -1, 1, false };

    /** The command for a press: of the play button (long or short) or of the record button; -1
        for none. */
    static int commandFor (int state, bool playButton, bool longPress) noexcept;
    static DisplayRow displayFor (int state) noexcept;

    //==============================================================================================
    /** Not a juce::Button: it tells a short press from one held for longPressMs. */
    class PlayButton : public juce::Component
    {
    public:
        PlayButton();
        ~PlayButton() override;

        std::function<void()> onClick;
        std::function<void()> onLongPress;

        void setIconIndex (int index);
        int getIconIndex() const noexcept           { return iconIndex; }
        bool hasLongPressFired() const noexcept     { return longPressFired; }
        Ticker& getLongPressTicker() noexcept       { return longPressTicker; }
        /** Where the face is drawn: the bounds less a quarter of the height on every side. */
        juce::Rectangle<float> getFaceArea() const;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics& g) override;

        int longPressMs = 500;

    private:
        void longPressReached();

        std::array<std::unique_ptr<juce::Drawable>, 2> icons;
        int iconIndex = 1;
        bool longPressFired = false;
        Ticker longPressTicker { [this] { longPressReached(); } };
    };

    class RecordButton : public juce::Button
    {
    public:
        RecordButton();
        ~RecordButton() override;

        void setBlinking (bool shouldBlink);
        bool isBlinking() const                     { return pulseTicker.isRunning(); }
        float getAlpha() const noexcept             { return alpha; }
        Ticker& getPulseTicker() noexcept           { return pulseTicker; }

        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

        int blinkRateHz = 30;
        float alphaStep = 1.0f / 24.0f;

    private:
        void pulseStep();

        std::unique_ptr<juce::Drawable> icon;
        float alpha = 1.0f;
        bool rising = false;
        Ticker pulseTicker { [this] { pulseStep(); } };
    };

    //==============================================================================================
    TransportComponent();
    ~TransportComponent() override;

    /** Binds to the device tree, enables by the connection, and shows the current transportState
        (posted, like every display change). */
    void bindTrees (juce::ValueTree applicationTree, juce::ValueTree deviceTree);

    void resized() override;
    void buttonClicked (juce::Button*) override;

    /** Writes the command the press table gives for the pressed button; any other component
        writes nothing. */
    void handleTransportPress (juce::Component& pressed);
    void updateConnection (ConnectionStatus status);
    void showTransportState (int state);

    PlayButton& getPlayButton() noexcept            { return playButton; }
    RecordButton& getRecordButton() noexcept        { return recordButton; }

private:
    /** Shows the state on a later message-thread turn, unless this component is gone by then. */
    void postTransportState (int state);

    CommProperties commProperties;
    KiruDeviceProperties deviceProperties;
    PlayButton playButton;
    RecordButton recordButton;

    JUCE_DECLARE_NON_COPYABLE (TransportComponent)
};
