/*
 * Keeps the index of the last value given apart from the toggles on screen, so a disabled row can
 * go blank without forgetting it. showButton stores the index and lights it only while the row is
 * enabled. Disabling turns the buttons off, and enabling calls the virtual showValue, which a
 * subclass can replace to read its value from elsewhere.
 */
#include "ui/settings/LabelAndMultipleButtons.h"

#include "ui/framework/ComponentSetUp.h"

#include <algorithm>

LabelAndMultipleButtons::LabelAndMultipleButtons (const juce::String& labelText, const std::vector<juce::String>& buttonTexts)
    : label (labelText, juce::Justification::centredLeft, 19.0f)
{
    addAndMakeVisible (label);

    for (const auto& text : buttonTexts)
    {
        auto button = std::make_unique<juce::TextButton>();
        // The button is pushed only after this call, so the last argument is false for the first
        // button and true for those after it.
        setUpToggleButton (*this, *button, radioGroupId, text, &lookAndFeel, {}, ! buttons.empty());
        buttons.push_back (std::move (button));
    }

    if (! buttons.empty())
        buttons.front()->setToggleState (true, juce::dontSendNotification);
}

LabelAndMultipleButtons::~LabelAndMultipleButtons()
{
    // lookAndFeel is declared after buttons and is therefore destroyed first, so the buttons must
    // let go of it here.
    for (auto& button : buttons)
        button->setLookAndFeel (nullptr);
}

void LabelAndMultipleButtons::showButton (int index)
{
    if (! juce::isPositiveAndBelow (index, getNumButtons()))
        return;

    // Stored before the enabled check, so a value that arrives while the row is disabled appears
    // once it is enabled.
    valueButton = index;

    if (isEnabled())
        turnOn (index);
}

void LabelAndMultipleButtons::turnOn (int index)
{
    // An index of -1 matches no button and so turns them all off.
    for (int i = 0; i < getNumButtons(); ++i)
        buttons[(size_t) i]->setToggleState (i == index, juce::dontSendNotification);
}

int LabelAndMultipleButtons::getShownButton() const
{
    for (int i = 0; i < getNumButtons(); ++i)
        if (buttons[(size_t) i]->getToggleState())
            return i;

    return -1;
}

void LabelAndMultipleButtons::showValue()
{
    turnOn (valueButton);
}

void LabelAndMultipleButtons::enablementChanged()
{
    if (isEnabled())
        showValue();
    else
        turnOn (-1);
}

void LabelAndMultipleButtons::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto labelHeight = std::min (h, 44);
    label.setBounds (0, 0, w, labelHeight);

    if (buttons.empty())
        return;

    const auto bandHeight = std::min (h - labelHeight, 44);
    const auto n = (int) buttons.size();
    // Integer division leaves up to n - 1 pixels free at the right: 302 wide with three buttons
    // gives 100 each and 2 over.
    const auto each = w / n;
    auto x = 0;

    for (auto& button : buttons)
    {
        const auto left = w - x;
        const auto slot = std::min (left, each);
        // A button for which less than w / n remains is centred on what remains.
        const auto bx = slot < each ? x + juce::roundToInt ((slot - each) / 2.0) : x;
        button->setBounds (bx, labelHeight + juce::roundToInt ((bandHeight - 30) / 2.0), each, 30);
        x += slot;
    }
}
