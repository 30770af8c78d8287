#pragma once

#include "app/KiruUiInstance.h"

/** The screens of "PelundType": those of the first generation and the sample page. */
class PelundUiInstance : public KiruUiInstance
{
public:
    explicit PelundUiInstance (const juce::Identifier& deviceTypeId);

    void registerViews (ViewController& viewController) override;

protected:
    /** The sample page, as "SAMPLE" and as the start view's third page. */
    ViewController::ViewFactory makeSamplePageFactory() override;
};
