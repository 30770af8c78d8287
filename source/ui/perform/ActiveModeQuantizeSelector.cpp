/*
 * Builds a button for each row of a fixed table and keeps lit the one whose value is the quantizer
 * of the device's active mode. Changes in the device tree come in through two callbacks and end in
 * showSelection. A click goes the other way: it writes the tree first, then lights its button. The
 * callbacks are installed in bindToDeviceTree, so the row follows nothing until that has run.
 */
#include "ui/perform/ActiveModeQuantizeSelector.h"

#include "ui/framework/Pictures.h"

#include <algorithm>

namespace
{
    struct QuantizeChoice
    {
        KiruQuantize::ml_quantizer_mode value;
        const char* text;
        const char* glyph;
    };

    constexpr QuantizeChoice choices[] = {
        { KiruQuantize::asRecorded, "As Recorded",  "Glyphs/QuantizeRecorded" },
        { KiruQuantize::snapToGrid, "Snap to Grid", "Glyphs/QuantizeGrid" },
        { KiruQuantize::groove,     "Kiru Groove",  "Glyphs/QuantizeGroove" },
    };
}

ActiveModeQuantizeSelector::ActiveModeQuantizeSelector()
{
    lookAndFeel.dividerLength = selectorDividerLength;

    for (const auto& choice : choices)
    {
        auto button = std::make_unique<juce::DrawableButton> (choice.text, juce::DrawableButton::ImageAboveTextLabel);
        button->setButtonText (choice.text);
        button->setLookAndFeel (&lookAndFeel);
        button->setColour (juce::DrawableButton::textColourId, juce::Colour (offTextColour));

        // One drawing per glyph: the off image is the white one at a lower alpha.
        auto on = Pictures::createDrawable (choice.glyph);
        auto off = Pictures::createDrawable (choice.glyph);

        if (off != nullptr)
            off->replaceColour (juce::Colours::white, juce::Colours::white.withAlpha (offGlyphAlpha));

        button->setImages (off.get(), nullptr, nullptr, nullptr, on.get());
        button->setEdgeIndent (17);

        // The list is still empty for the first button, so only the later ones join a left
        // neighbour.
        if (! buttons.empty())
            button->setConnectedEdges (juce::Button::ConnectedOnLeft);

        const auto value = (int) choice.value;
        // The button does not toggle itself on a click; its lit state comes from showSelection.
        button->onClick = [this, value] { clicked (value); };
        addAndMakeVisible (*button);
        buttons.emplace_back (value, std::move (button));
    }
}

ActiveModeQuantizeSelector::~ActiveModeQuantizeSelector()
{
    deviceProperties.setListening (false);

    // The look-and-feel is declared after the buttons and so destroyed before them; they must let
    // go of it here.
    for (auto& [value, button] : buttons)
        button->setLookAndFeel (nullptr);
}

void ActiveModeQuantizeSelector::bindToDeviceTree (juce::ValueTree, juce::ValueTree deviceTree)
{
    deviceProperties.attachExisting (deviceTree);

    deviceProperties.onActiveMode = [this] (KiruMode::ModeId mode)
    {
        showSelection (deviceProperties.getQuantize (mode));
    };

    deviceProperties.onQuantize = [this] (KiruMode::ModeId mode, KiruQuantize::ml_quantizer_mode quantize)
    {
        // A change for another mode is not shown; onActiveMode reads it afresh once that mode
        // becomes active.
        if (mode == deviceProperties.getActiveMode())
            showSelection (quantize);
    };

    deviceProperties.setListening (true);
    showSelection (deviceProperties.getQuantize (deviceProperties.getActiveMode()));
}

void ActiveModeQuantizeSelector::showSelection (int value)
{
    // A notification would run onClick and write the value back to the tree. A value without a
    // button turns them all off.
    for (auto& [buttonValue, button] : buttons)
        button->setToggleState (buttonValue == value, juce::dontSendNotification);

    repaint();
}

juce::DrawableButton* ActiveModeQuantizeSelector::getButton (int value) const
{
    for (const auto& [buttonValue, button] : buttons)
        if (buttonValue == value)
            return button.get();

    return nullptr;
}

void ActiveModeQuantizeSelector::clicked (int value)
{
    deviceProperties.setQuantize (deviceProperties.getActiveMode(), value);
    showSelection (value);
}

void ActiveModeQuantizeSelector::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();
    const auto third = width / 3;
    int x = 0;

    for (size_t i = 0; i < buttons.size(); ++i)
    {
        const auto left = width - x;
        // The last button takes the rounding rest: a width of 100 gives 33, 33 and 34.
        const auto w = i + 1 == buttons.size() ? left : std::min (left, third);
        buttons[i].second->setBounds (x, 0, w, height);
        x += w;
    }
}
