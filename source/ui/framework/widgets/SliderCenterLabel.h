#pragma once

#include "device/KiruDeviceProperties.h"
#include "ui/framework/widgets/FontLabelLookAndFeel.h"

/**
    The percentage readout over a settings slider: the slider's value as a whole percentage of the
    larger end of its range, with a "%" beside it.
*/
class SliderCenterLabel : public juce::Component,
                          public juce::Slider::Listener
{
public:
    explicit SliderCenterLabel (juce::ValueTree deviceTree);
    ~SliderCenterLabel() override;

    /** The value label: trunc (value x 100 / larger end of the range); 0 when that end is 0. */
    void sliderValueChanged (juce::Slider* slider) override;

    void resized() override;

    /** The percentage text for a value in a range (the rule of sliderValueChanged). */
    static juce::String percentageText (double value, juce::Range<double> range);

    juce::Label valueLabel;
    juce::Label percentLabel;

private:
    KiruDeviceProperties deviceProperties;
    LightFontLabelLookAndFeel valueLookAndFeel { 68.0f };
    BoldFontLabelLookAndFeel percentLookAndFeel { 19.0f };
};
