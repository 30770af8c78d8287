/*
 * Shows three level sliders for one part and carries values both ways between them and the device
 * tree. Device callbacks and part changes set the sliders; any slider change triggers an async
 * update that ends in writeValuesToDevice, which writes the shown part's levels together. The
 * writingBack flag separates the two directions, keeping the panel's own writes from setting the
 * sliders again. Arrays of pages, buttons, sliders and labels share the Page index, and every path
 * treats Drums as having no delay.
 */
#include "ui/settings/AudioSettingsDialogContent.h"

#include "shell/VeltLogger.h"
#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"
#include "ui/settings/SheetStrips.h"

#include <algorithm>

namespace
{
    struct PageInfo
    {
        const char* text;
        const char* glyph;
        const char* parameter;
        int edgeIndent;
    };

    // Indexed by Page, so the order must match that enum. The third string is used only in the log
    // line of a write-back.
    constexpr PageInfo pages[] = {
        { "Volume", "Glyphs/AudioVolume", "volume", 17 },
        { "Reverb", "Glyphs/AudioReverb", "reverb", 15 },
        { "Delay",  "Glyphs/AudioDelay",  "delay",  16 },
    };

    constexpr bool isDrums (int mode)   { return mode == KiruMode::Drums; }
}

juce::String AudioSettingsDialogContent::makeTitle (int mode)
{
    return juce::String (KiruMode::getInfo (mode).singularName) + " Settings";
}

AudioSettingsDialogContent::AudioSettingsDialogContent (std::function<void()> close, juce::ValueTree descriptor,
                                                        juce::ValueTree application, juce::ValueTree device)
    : SolvaneDialogContent (std::move (close), descriptor, application, device)
{
    // The button row's divider; the look's default is 16.
    buttonLookAndFeel.dividerLength = 40.0f;
    shownPart = (int) deviceProperties.getActiveMode();

    deviceProperties.onActiveMode = [this] (KiruMode::ModeId mode)
    {
        shownPart = (int) mode;
        refreshFromDevice();
    };
    deviceProperties.onVolume = [this] (KiruMode::ModeId mode, uint8_t value)  { showLevel (volumePage, mode, value); };
    deviceProperties.onReverb = [this] (KiruMode::ModeId mode, uint8_t value)  { showLevel (reverbPage, mode, value); };
    deviceProperties.onDelay = [this] (KiruMode::ModeId mode, uint8_t value)   { showLevel (delayPage, mode, value); };
    // Only an update command raised while the levels are being written counts; writeValuesToDevice
    // reads the flag to decide whether it must send one itself.
    deviceProperties.onUpdateCommand = [this] (uint8_t)
    {
        if (writingBack)
            updateRaisedByLevels = true;
    };
    deviceProperties.setListening (true);

    setUpLabel (*this, title, makeTitle (shownPart), juce::Justification::centred);

    for (size_t i = 0; i < buttons.size(); ++i)
    {
        auto& button = buttons[i];
        setUpToggleButton (*this, button, radioGroupId, pages[i].text, &buttonLookAndFeel, [this] { updatePageVisibility(); }, i > 0);
        button.setEdgeIndent (pages[i].edgeIndent);

        // One drawing per glyph: the off picture is the white one at alpha 0x78.
        auto on = Pictures::createDrawable (pages[i].glyph);
        auto off = Pictures::createDrawable (pages[i].glyph);

        if (off != nullptr)
            off->replaceColour (juce::Colours::white, juce::Colour (0x78ffffff));

        // DrawableButton keeps its own copies of the pictures, so the local drawables may go out
        // of scope here.
        button.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    }

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        auto& slider = sliders[i];
        centreLabels[i] = std::make_unique<SliderCenterLabel> (deviceTree);
        addAndMakeVisible (slider);
        slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.addListener (centreLabels[i].get());
        slider.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0x33ffffff));
        slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xff1ebeff));
        slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xffffffff));
        // An interval of 0 makes the slider continuous, so it can rest on fractions; valueOf cuts
        // them off when writing.
        slider.setRange (0.0, 255.0, 0.0);
        slider.onValueChange = [this] { triggerAsyncUpdate(); };
        addAndMakeVisible (*centreLabels[i]);
        centreLabels[i]->setAlwaysOnTop (true);
    }

    // The first page is chosen only after all labels exist, because updatePageVisibility
    // dereferences every one of them.
    buttons[volumePage].setToggleState (true, juce::sendNotificationSync);
    refreshFromDevice();
}

AudioSettingsDialogContent::~AudioSettingsDialogContent()
{
    // A drag ended by the close in the same pass still reaches the device.
    handleUpdateNowIfNeeded();
    // Listening ends after the pending write-back, not before: that write-back depends on
    // onUpdateCommand to learn whether an update has already gone out.
    deviceProperties.setListening (false);

    // The labels are declared after the sliders and so destroyed before them; unhooking them first
    // leaves no slider with a pointer to a deleted listener. The buttons below need the same care,
    // as buttonLookAndFeel is destroyed before they are.
    for (size_t i = 0; i < sliders.size(); ++i)
        sliders[i].removeListener (centreLabels[i].get());

    for (auto& button : buttons)
        button.setLookAndFeel (nullptr);
}

void AudioSettingsDialogContent::onDialogClosing()
{
    // Flushing clears the pending update, so the destructor's flush writes again only if a slider
    // has changed since.
    handleUpdateNowIfNeeded();
}

void AudioSettingsDialogContent::showLevel (Page page, int mode, uint8_t value)
{
    // The panel's own write-back comes back here: it is already shown.
    if (writingBack || mode != shownPart)
        return;

    // A value equal to the one shown causes no notification. A different one takes the same route
    // as a drag, through onValueChange to the async update.
    sliders[(size_t) page].setValue (value, juce::sendNotificationAsync);
}

void AudioSettingsDialogContent::refreshFromDevice()
{
    title.setText (makeTitle (shownPart), juce::sendNotification);

    // Without the part's "ModeSettings" the wrapper gives the part's defaults; a child without the
    // property reads 0.
    if (! isDrums (shownPart))
        sliders[delayPage].setValue (deviceProperties.getDelay (shownPart), juce::sendNotificationAsync);

    sliders[reverbPage].setValue (deviceProperties.getReverb (shownPart), juce::sendNotificationAsync);
    sliders[volumePage].setValue (deviceProperties.getVolume (shownPart), juce::sendNotificationAsync);
    updatePageVisibility();
}

void AudioSettingsDialogContent::updatePageVisibility()
{
    // Drums cannot stay on the delay page, so reverb is chosen before visibility is worked out.
    // The radio group switches delay off, which makes this condition false if the notification
    // leads back into this method.
    if (isDrums (shownPart) && buttons[delayPage].getToggleState())
        buttons[reverbPage].setToggleState (true, juce::sendNotificationSync);

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        const auto shown = buttons[i].getToggleState() && (i != delayPage || ! isDrums (shownPart));
        sliders[i].setVisible (shown);
        centreLabels[i]->setVisible (shown);
    }

    buttons[delayPage].setVisible (! isDrums (shownPart));
}

void AudioSettingsDialogContent::writeValuesToDevice()
{
    // The setter restores the flag on leaving the method, so it also covers the update command
    // sent at the end.
    const juce::ScopedValueSetter<bool> ownWrites (writingBack, true);
    const auto partName = juce::String (KiruMode::getInfo (shownPart).pluralName);

    // Truncates rather than rounds: 254.7 is written as 254. Within the slider's range of 0 to 255
    // the mask changes nothing.
    const auto valueOf = [this, &partName] (Page page)
    {
        const auto value = sliders[(size_t) page].getValue();
        VeltLogger::log ("AudioSettings", partName + " " + pages[page].parameter + " being updated: " + juce::String (value));
        return (uint8_t) ((int) value & 0xff);
    };

    // Cleared before the level writes, since the flag may still be set from the update command
    // that ended the previous write-back.
    updateRaisedByLevels = false;

    // For Drums the hidden delay slider may still hold another part's value, as refreshFromDevice
    // skips it, so it must not be written.
    if (! isDrums (shownPart))
        deviceProperties.setDelay (shownPart, valueOf (delayPage));

    deviceProperties.setReverb (shownPart, valueOf (reverbPage));
    // Volume goes last, so that an update raised by it finds delay and reverb already in the tree.
    deviceProperties.setVolume (shownPart, valueOf (volumePage));

    // The edit buffer passes a new volume on with the mixer's update behind it: a second one
    // would only repeat it.
    if (! updateRaisedByLevels)
        deviceProperties.sendUpdateCommand();
}

juce::Rectangle<float> AudioSettingsDialogContent::getContentArea()
{
    return SheetStrips::bottomAligned (getLocalBounds().toFloat(), 475.0f);
}

void AudioSettingsDialogContent::layoutContent()
{
    const auto area = getContentArea().toNearestInt();
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    SheetStrips strips (area);

    // The strips are taken from top to bottom, so the order of the calls is the layout: 16, 25,
    // 30, 250, 15 and 70 use 406 of the 475 asked for.
    strips.take (16);
    title.setBounds (titleBounds (title, { x, strips.take (25).getY(), w, 25 }));
    strips.take (30);
    const auto sliderStrip = strips.take (250);

    for (auto& slider : sliders)
        slider.setBounds (strips.centred (sliderStrip, 250, 250));

    strips.take (15);
    const auto buttonStrip = strips.take (70).withTrimmedLeft (19).withTrimmedRight (19);
    // With an area 375 wide at x 0, each is 112.33 and the edges fall at 19, 131, 244 and 356,
    // giving widths of 112, 113 and 112.
    const auto each = (w - 38) / 3.0;

    // Each button ends where the next begins, both edges rounded, so that none overlaps the next.
    const auto edge = [&] (size_t i) { return juce::roundToInt (buttonStrip.getX() + each * (double) i); };

    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i].setBounds (edge (i), buttonStrip.getY(), edge (i + 1) - edge (i), buttonStrip.getHeight());

    // Centres the 60-high label on what the area has left below 160, at most 60. At a height of
    // 475 the label starts at 160; at 200 only 40 are left, so it starts at 150.
    const auto labelTop = y + std::min (h, 160) + (std::min (std::max (h - 160, 0), 60) - 60) / 2;

    for (auto& label : centreLabels)
        label->setBounds (x + juce::roundToInt ((w - 120) / 2.0), labelTop, 120, 60);
}
