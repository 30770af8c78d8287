#pragma once

#include "ui/framework/LabelWithRegularFont.h"

#include <memory>

/** The "Battery" row: the charge in percent and an icon of three levels (full from 80, middle
    above 30, low otherwise) at the right. */
class BatterySetting : public juce::Component
{
public:
    BatterySetting();
    ~BatterySetting() override;

    void setChargePercent (int percent);

    /** Without a device there is no charge to tell: the figure and the icon go until a device is
        there again, which shows the last charge set. */
    void setDevicePresent (bool present);
    bool isDevicePresent() const                    { return devicePresent; }

    /** The title of the icon for a charge. */
    static const char* iconTitleFor (int percent);

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::String getIconTitle() const               { return iconTitle; }
    juce::Rectangle<float> getIconArea() const      { return iconArea; }

    LabelWithRegularFont nameLabel;
    LabelWithRegularFont percentLabel;

private:
    std::unique_ptr<juce::Drawable> icon;
    juce::String iconTitle;
    juce::Rectangle<float> iconArea;
    int chargePercent = 0;
    bool devicePresent = true;

    void showCharge();
};
