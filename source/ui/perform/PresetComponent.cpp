/*
 * Draws the preset badge and turns state changes into its cover, name and ring. Device and
 * connection callbacks are posted to the message thread and end in showPresetForMode or
 * setConnected, which rewrite the label, cover and part colour. Pad activity and the breath take
 * another way: both trigger handleAsyncUpdate, which asks for one repaint on the next frame. The
 * idle ticker starts a breath, a breath that completes starts another, and pad activity cancels it
 * and restarts the ticker, so the ring cycles between waiting and breathing.
 */
#include "ui/perform/PresetComponent.h"

#include "content/GestureMode.h"
#include "content/GesturePad.h"
#include "library/MediaEntry.h"
#include "library/PresetEntry.h"
#include "ui/framework/Typefaces.h"
#include "ui/framework/animation/Animator.h"
#include "ui/perform/PresetsPageHost.h"
#include "ui/perform/RunOnComponent.h"
#include "ui/perform/VisualizerComponent.h"

juce::Font PresetComponent::LookAndFeel::getLabelFont (juce::Label&)
{
    return makeRegularFont (16.0f);
}

PresetComponent::PresetComponent (juce::ValueTree deviceTree, juce::ValueTree performanceTree)
    : Gesture::Performance (std::move (performanceTree)),
      randomSource ([] { return juce::Random::getSystemRandom().nextFloat(); }),
      deviceProperties (KiruDeviceProperties::Ids::treeType)
{
    presetLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    presetLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    presetLabel.setJustificationType (juce::Justification::centred);
    presetLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (presetLabel);

    // Wraps the handlers below so that a change reported off the message thread runs on it later,
    // and is dropped when the badge has been deleted by then.
    const auto post = [this] (std::function<void (PresetComponent&)> work) { runOnComponent (*this, std::move (work)); };

    deviceProperties.attachExisting (deviceTree);
    deviceProperties.setListening (true);
    deviceProperties.onActiveMode = [post] (KiruMode::ModeId mode) { post ([mode] (PresetComponent& p) { p.showPresetForMode (mode); }); };
    // Any part's preset may be renamed (a send names all four): the badge stays on the part the
    // device plays, which the part buttons and the pads show too.
    deviceProperties.onModePresetName = [post] (KiruMode::ModeId, juce::String)
        { post ([] (PresetComponent& p) { p.showPresetForMode (p.deviceProperties.getActiveMode()); }); };
    deviceProperties.onSongName = [post] (juce::String)
        { post ([] (PresetComponent& p) { p.showPresetForMode (p.deviceProperties.getActiveMode()); }); };

    commProperties.attachExisting (deviceTree);
    commProperties.setListening (true);
    commProperties.onConnectedStatus = [post] (ConnectionStatus status)
        { post ([status] (PresetComponent& p) { p.setConnected (status == ConnectionStatus::connected); }); };

    presetLibrary.attachExisting (deviceTree);

    // Shows what the trees hold already; setConnected comes second because without a connection it
    // clears the name and cover again.
    showPresetForMode (deviceProperties.getActiveMode());
    setConnected (commProperties.isConnected());

    setListening (true);
    setLookAndFeel (&lookAndFeel);
}

PresetComponent::~PresetComponent()
{
    // lookAndFeel is a member and is destroyed before the Component base, which must not keep
    // pointing to it.
    setLookAndFeel (nullptr);
    idleTicker.stop();
    setListening (false);
    deviceProperties.setListening (false);
    commProperties.setListening (false);
    // Last, once the listeners that could trigger another update are off; an AsyncUpdater must not
    // be destroyed with an update pending.
    cancelPendingUpdate();
}

//==================================================================================================
void PresetComponent::showPresetForMode (int mode)
{
    const auto& row = KiruMode::getInfo (mode);
    partColour = juce::Colour (row.primaryColour);

    const auto presetList = presetLibrary.getListForModeName (row.pluralName);
    auto name = deviceProperties.getModePresetName (mode);

    // A part that plays no preset of its own carries its part's name: the song names it then.
    const auto isPartName = [&name]
    {
        for (int part = KiruMode::Drums; part <= KiruMode::Lead; ++part)
            if (name == KiruMode::getInfo (part).pluralName)
                return true;

        return false;
    };

    if (name.isEmpty() || isPartName())
        name = deviceProperties.getSongName();

    presetLabel.setText (name.isNotEmpty() ? name + " >" : juce::String(), juce::dontSendNotification);

    // Emptied before the search, or a name without a match would keep the previous preset's cover.
    coverImage = {};

    for (const auto& child : presetList)
    {
        if (child.hasType (PresetEntry::Ids::treeType) && MediaEntry (child).getName() == name)
        {
            coverImage = PresetEntry (child).getCoverImage();
            break;
        }
    }

    // The label is as wide as its text, so a new name needs a new layout.
    resized();
    repaint();
}

void PresetComponent::setConnected (bool isConnected)
{
    connected = isConnected;

    if (connected)
    {
        idleTicker.start (longIdleMs);
        showPresetForMode (deviceProperties.getActiveMode());
    }
    else
    {
        partColour = juce::Colours::white;
        coverImage = {};
        presetLabel.setText ({}, juce::dontSendNotification);
        resized();
    }

    repaint();
}

//==================================================================================================
int PresetComponent::breathFrames (int framesPerSecond, float random) noexcept
{
    // Keeps the factor below 1. At 30 frames per second a random value of 0 gives 120 frames, 0.5
    // gives 30 * 6 = 180 and 1 gives 240; adding 0.5 before the cast rounds to the nearest frame.
    const auto r = random >= 1.0f ? 0.9999999f : random;
    return juce::jmax (1, (int) ((float) framesPerSecond * (minimumBreathSeconds + breathSecondsRange * r) + 0.5f));
}

juce::uint8 PresetComponent::ringAlpha (float pulse) noexcept
{
    // The floor keeps the ring visible at the bottom of a breath: a pulse of 0 becomes 0.25 * 255
    // = 63.75, rounded to 64.
    const auto a = juce::jmax (pulse, minimumRingAlpha);

    if (a <= 0.0f)
        return 0;

    if (a >= 1.0f)
        return 255;

    return (juce::uint8) juce::roundToInt (a * 255.0f);
}

Animator* PresetComponent::findAnimator() const
{
    if (auto* host = findParentComponentOfClass<VisualizerComponent>())
        return &host->getAnimator();

    return nullptr;
}

void PresetComponent::idleWaitOver()
{
    idleTicker.stop();

    if (connected)
        startPulse();
}

void PresetComponent::startPulse()
{
    auto* animator = findAnimator();

    if (animator == nullptr)
        return;

    const auto frames = breathFrames (animator->getFramesPerSecond(), randomSource != nullptr ? randomSource() : 0.0f);
    // Sine from pi/2 to 5pi/2 is one turn from 1 down to -1 at 3pi/2 and back to 1, so breaths
    // join without a jump.
    constexpr auto halfPi = juce::MathConstants<float>::halfPi;
    auto animation = std::make_unique<Animation> (breathAnimationId,
                                                  std::make_unique<Sinusoid> (halfPi, 5.0f * halfPi, frames));
    juce::Component::SafePointer<PresetComponent> safeThis (this);

    animation->onUpdate = [safeThis] (int, const Animation::Values& values)
    {
        if (auto* self = safeThis.getComponent())
        {
            // Maps the sine's -1 to 1 onto 0 to 1, capped against rounding; ringAlpha applies the
            // lower limit later.
            self->pulseAlpha = juce::jmin ((values[0] + 1.0f) / 2.0f, 1.0f);
            self->triggerAsyncUpdate();
        }
    };

    animation->onComplete = [safeThis] (int)
    {
        if (auto* self = safeThis.getComponent())
            self->startPulse();
    };

    animator->addAnimation (std::move (animation));
}

void PresetComponent::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == Gesture::Pad::Ids::velocity || property == Gesture::Mode::Ids::bump)
    {
        padActivity = true;
        triggerAsyncUpdate();
    }
}

void PresetComponent::handleAsyncUpdate()
{
    // The breath's own frames arrive here too; without the flag they would cancel the animation
    // that sent them.
    if (padActivity)
    {
        padActivity = false;

        // Completion is suppressed, because onComplete would start the next breath at once instead
        // of after the wait.
        if (auto* animator = findAnimator())
            animator->cancelAnimation (breathAnimationId, true, false);

        idleTicker.start (longIdleMs);
    }

    frameRepaint.request();
}

//==================================================================================================
void PresetComponent::mouseUp (const juce::MouseEvent&)
{
    if (! connected)
        return;

    if (auto* host = findParentComponentOfClass<PresetsPageHost>())
        host->showPresetsPage();
}

bool PresetComponent::hitTest (int x, int y)
{
    // Outside the cover's square and the name, the badge lets clicks through to what lies behind
    // it. The square counts whole, its corners beyond the ring included.
    const auto left = juce::roundToInt (imageArea.getX()), top = juce::roundToInt (imageArea.getY());
    const auto inImage = x >= left && y >= top
                      && x < left + juce::roundToInt (imageArea.getWidth())
                      && y < top + juce::roundToInt (imageArea.getHeight());

    return inImage || presetLabel.getBounds().contains (x, y);
}

void PresetComponent::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto d = juce::jmin (w, h) / 3.0f;
    // In a 300 by 240 badge d is 80 and the square starts at 110, 80; the label's top is then 120
    // + 40 + 10 = 170.
    imageArea = { w / 2.0f - d / 2.0f, h / 2.0f - d / 2.0f, d, d };

    // Measured with the label's own font (never set here), as the badge has always done.
    const auto textWidth = presetLabel.getFont().getStringWidthFloat (presetLabel.getText());
    presetLabel.setBounds (juce::roundToInt (w / 2.0f - textWidth / 2.0f), juce::roundToInt (h / 2.0f + d / 2.0f + 10.0f),
                           juce::roundToInt (textWidth), 18);
}

juce::Colour PresetComponent::getRingColour() const
{
    return connected ? partColour.withAlpha (ringAlpha (pulseAlpha))
                     : juce::Colours::white.withAlpha (disconnectedRingAlpha);
}

void PresetComponent::paint (juce::Graphics& g)
{
    const auto ring = imageArea.reduced (ringInset);

    if (coverImage.isValid())
    {
        // Restores the clip before the ring is stroked, which would otherwise lose its outer half.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addEllipse (ring);
        g.reduceClipRegion (clip);
        g.drawImage (coverImage, imageArea, juce::RectanglePlacement::stretchToFit);
    }

    g.setColour (getRingColour());
    g.drawEllipse (ring, ringThickness);
}
