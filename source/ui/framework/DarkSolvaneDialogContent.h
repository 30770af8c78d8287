#pragma once

#include "ui/framework/SolvaneDialogContent.h"

/** A full-page dark panel: the whole content filled with opaque black, under the close button. */
class DarkSolvaneDialogContent : public SolvaneDialogContent
{
public:
    using SolvaneDialogContent::SolvaneDialogContent;

    float getHeightRatio() override     { return 1.0f; }
    void paint (juce::Graphics& g) override;
};
