/*
 * Shows the quantizer of whichever part is active and keeps its title and explanation in step with
 * the device. The selector is bound to the trees and does the writing; this panel only reacts,
 * through two callbacks on the device properties. One handles a new quantizer value, the other a
 * change of active part, and both end in showExplanationFor. The callbacks are set before
 * listening starts and are silenced first in the destructor.
 */
#include "ui/settings/QuantizationSettingsDialogContent.h"

#include "ui/framework/ComponentSetUp.h"
#include "ui/settings/SheetStrips.h"


juce::String QuantizationSettingsDialogContent::makeTitle (int mode)
{
    return juce::String (KiruMode::getInfo (mode).singularName) + " Quantization";
}

QuantizationSettingsDialogContent::QuantizationSettingsDialogContent (std::function<void()> close, juce::ValueTree descriptor,
                                                                      juce::ValueTree application, juce::ValueTree device)
    : SolvaneDialogContent (std::move (close), descriptor, application, device)
{
    const auto mode = (int) deviceProperties.getActiveMode();
    setUpLabel (*this, title, makeTitle (mode), juce::Justification::centred);

    deviceProperties.onQuantize = [this] (KiruMode::ModeId changed, KiruQuantize::ml_quantizer_mode value)
    {
        // Each part has its own quantizer, so a change to a part that is not active must not touch
        // the explanation.
        if (changed == deviceProperties.getActiveMode())
            showExplanationFor ((int) value);
    };
    deviceProperties.onActiveMode = [this] (KiruMode::ModeId changed)
    {
        title.setText (makeTitle ((int) changed), juce::dontSendNotification);
        // Left open how the explanation follows a part change: it follows the new part's choice.
        showExplanationFor (deviceProperties.getQuantize (changed));
    };
    deviceProperties.setListening (true);

    setUpLabel (*this, explanation, explanationText, juce::Justification::centred);
    explanation.setLookAndFeel (&explanationLookAndFeel);
    explanation.setColour (juce::Label::textColourId, juce::Colour (0x78ffffff));

    addAndMakeVisible (selector);
    selector.bindToDeviceTree (applicationTree, deviceTree);

    // The mode was read before listening began, so the first showing is done only if that part is
    // still the active one.
    if (mode == (int) deviceProperties.getActiveMode())
        showExplanationFor (deviceProperties.getQuantize (mode));
}

QuantizationSettingsDialogContent::~QuantizationSettingsDialogContent()
{
    deviceProperties.setListening (false);
    // The look-and-feel is declared after the label and so destroyed before it; the label must let
    // go of it here.
    explanation.setLookAndFeel (nullptr);
}

void QuantizationSettingsDialogContent::showExplanationFor (int quantize)
{
    explanation.setVisible (quantize != 0);
}

juce::Rectangle<float> QuantizationSettingsDialogContent::getContentArea()
{
    return SheetStrips::bottomAligned (getLocalBounds().toFloat(), 255.0f);
}

void QuantizationSettingsDialogContent::layoutContent()
{
    // The strips add up to 16 + 22 + 30 + 70 + 28 + 32 = 198, which leaves 57 free at the bottom
    // of a full 255 sheet.
    const auto area = getContentArea().toNearestInt();
    SheetStrips strips (area);

    strips.take (16);
    title.setBounds (titleBounds (title, { area.getX(), strips.take (22).getY(), area.getWidth(), 22 }));
    strips.take (30);
    selector.setBounds (strips.centred (strips.take (70), 335, 70));
    strips.take (28);
    explanation.setBounds (strips.centred (strips.take (32), 335, 32));
}
