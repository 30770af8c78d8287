#pragma once

#include "ui/framework/SolvaneDialogContent.h"
#include "ui/framework/widgets/FontLabelLookAndFeel.h"
#include "ui/perform/ActiveModeQuantizeSelector.h"

/**
    The quantizer of the active part: a title naming the part, the three-way selector, and an
    explanation shown while a quantizing choice (not "As Recorded") is active. The selector writes;
    this panel writes nothing. A part change renames the title and shows the explanation for the
    new part's choice, so it always matches the selector.
*/
class QuantizationSettingsDialogContent : public SolvaneDialogContent
{
public:
    QuantizationSettingsDialogContent (std::function<void()> close, juce::ValueTree descriptor,
                                       juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~QuantizationSettingsDialogContent() override;

    /** "<singular part name> Quantization". */
    static juce::String makeTitle (int mode);

    /** The explanation visible exactly when the value is not 0. */
    void showExplanationFor (int quantize);

    juce::Rectangle<float> getContentArea() override;
    void layoutContent() override;
    /** Escape takes off this dialog alone, whatever its NavigateOut. */
    bool closesOnEscape() const override        { return true; }

    juce::Label title;
    juce::Label explanation;
    ActiveModeQuantizeSelector selector;

    static constexpr const char* explanationText = "Quantization corrects the note position to a grid\n permanently when recording.";

private:
    RegularFontLabelLookAndFeel explanationLookAndFeel { 17.0f };
};
