#include "ui/perform/TransportComponent.h"

#include "ui/perform/RunOnComponent.h"
#include "ui/framework/Pictures.h"

int TransportComponent::commandFor (int state, bool playButton, bool longPress) noexcept
{
    for (const auto& row : pressTable)
        if (row.state == state)
            return playButton ? (longPress ? row.playLong : row.playShort) : row.record;

    return -1;
}

TransportComponent::DisplayRow TransportComponent::displayFor (int state) noexcept
{
    for (const auto& row : displayTable)
        if (row.state == state)
            return row;

    return otherStateDisplay;
}

//==================================================================================================
TransportComponent::PlayButton::PlayButton()
{
    icons[0] = Pictures::createDrawable ("Glyphs/PlaybackStop");
    icons[1] = Pictures::createDrawable ("Glyphs/PlaybackPlay");
}

TransportComponent::PlayButton::~PlayButton()
{
    longPressTicker.stop();
}

void TransportComponent::PlayButton::setIconIndex (int index)
{
    iconIndex = index;
    repaint();
}

void TransportComponent::PlayButton::mouseDown (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;

    longPressTicker.stop();

    // Only the stop face has a long press.
    if (iconIndex == 0)
        longPressTicker.start (longPressMs);
}

void TransportComponent::PlayButton::longPressReached()
{
    longPressFired = true;
    longPressTicker.stop();

    if (onLongPress != nullptr)
        onLongPress();
}

void TransportComponent::PlayButton::mouseUp (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;

    longPressTicker.stop();

    if (longPressFired)
    {
        longPressFired = false;
        return;
    }

    if (onClick != nullptr)
        onClick();
}

juce::Rectangle<float> TransportComponent::PlayButton::getFaceArea() const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    return { h / 4.0f, h / 4.0f, juce::jmax (w - h / 2.0f, 0.0f), juce::jmax (h / 2.0f, 0.0f) };
}

void TransportComponent::PlayButton::paint (juce::Graphics& g)
{
    if (auto& icon = icons[(size_t) juce::jlimit (0, 1, iconIndex)])
        icon->drawWithin (g, getFaceArea(), juce::RectanglePlacement::centred, isEnabled() ? 1.0f : 0.4f);
}

//==================================================================================================
TransportComponent::RecordButton::RecordButton()
    : juce::Button ("RecordButton"),
      icon (Pictures::createDrawable ("Glyphs/Record"))
{
}

TransportComponent::RecordButton::~RecordButton()
{
    pulseTicker.stop();
}

void TransportComponent::RecordButton::setBlinking (bool shouldBlink)
{
    if (shouldBlink)
    {
        rising = false;

        if (blinkRateHz > 0)
            pulseTicker.start (1000 / blinkRateHz);
        else
            pulseTicker.stop();

        return;
    }

    pulseTicker.stop();
    alpha = 1.0f;
    repaint();
}

void TransportComponent::RecordButton::pulseStep()
{
    alpha += rising ? alphaStep : -alphaStep;

    if (alpha <= 0.0f || alpha >= 1.0f)
    {
        alpha = juce::jlimit (0.0f, 1.0f, alpha);
        rising = ! rising;
    }

    repaint();
}

void TransportComponent::RecordButton::paintButton (juce::Graphics& g, bool, bool)
{
    if (icon != nullptr)
        icon->drawWithin (g, getLocalBounds().toFloat(), juce::RectanglePlacement::centred, isEnabled() ? alpha : 0.4f);
}

//==================================================================================================
TransportComponent::TransportComponent()
    : deviceProperties (KiruDeviceProperties::Ids::treeType)
{
    addAndMakeVisible (playButton);
    addAndMakeVisible (recordButton);
    playButton.setEnabled (false);
    playButton.onClick = [this] { handleTransportPress (playButton); };
    playButton.onLongPress = [this] { handleTransportPress (playButton); };
    recordButton.addListener (this);
    recordButton.setEnabled (false);
}

TransportComponent::~TransportComponent()
{
    recordButton.removeListener (this);
    deviceProperties.setListening (false);
    commProperties.setListening (false);
}

void TransportComponent::bindTrees (juce::ValueTree, juce::ValueTree deviceTree)
{
    deviceProperties.attachExisting (deviceTree);
    deviceProperties.onTransportState = [this] (uint8_t state)
        { runOnComponent (*this, [state] (TransportComponent& t) { t.postTransportState (state); }); };
    deviceProperties.setListening (true);

    commProperties.attachExisting (deviceTree);
    commProperties.onConnectedStatus = [this] (ConnectionStatus status)
        { runOnComponent (*this, [status] (TransportComponent& t) { t.updateConnection (status); }); };
    commProperties.setListening (true);

    updateConnection (commProperties.getConnectedStatus());

    // A device that is already playing or recording shows so at once (and its long press arms).
    postTransportState (deviceProperties.getTransportState());
}

void TransportComponent::postTransportState (int state)
{
    juce::Component::SafePointer<TransportComponent> safeThis (this);

    juce::MessageManager::callAsync ([safeThis, state]
    {
        if (auto* self = safeThis.getComponent())
            self->showTransportState (state);
    });
}

void TransportComponent::resized()
{
    const auto w = (float) getWidth();
    const auto h = getHeight();
    const auto playX = juce::jmin (w, 10.0f);
    const auto recordX = juce::jmin (w, w / 2.0f);

    // Each button runs from its rounded left edge, so that rounding never takes it past the band.
    const auto play = juce::roundToInt (playX), record = juce::roundToInt (recordX);
    playButton.setBounds (play, 0, juce::jmin (getWidth() - play, 60), h);
    recordButton.setBounds (record, 0, getWidth() - record, h);
}

void TransportComponent::buttonClicked (juce::Button* button)
{
    if (button == &recordButton)
        handleTransportPress (recordButton);
}

void TransportComponent::handleTransportPress (juce::Component& pressed)
{
    const auto isPlay = &pressed == &playButton;

    if (! isPlay && &pressed != &recordButton)
        return;

    const auto command = commandFor (deviceProperties.getTransportState(), isPlay, isPlay && playButton.hasLongPressFired());

    if (command >= 0)
        deviceProperties.setTransportCommand ((uint8_t) command);
}

void TransportComponent::updateConnection (ConnectionStatus status)
{
    const auto connected = status == ConnectionStatus::connected;
    playButton.setEnabled (connected);
    recordButton.setEnabled (connected);
    repaint();
}

void TransportComponent::showTransportState (int state)
{
    const auto display = displayFor (state);
    playButton.setIconIndex (display.playFace);
    recordButton.setBlinking (display.recordPulsing);
}
