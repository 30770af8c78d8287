#pragma once

#include "ui/perform/SettingsBlock.h"

#include <functional>

/**
    The "Firmware update available" block: the update icon, the title and a link button at the
    right that calls onClick, as does a click anywhere else on the enabled block (its title, its
    icon, its panel). The owner decides what the click does; the block itself never asks the update
    service anything.

    On a panel colour whose alpha is below 0x32 (a see-through block on a light page) the icons are
    black and the title is opaque black; otherwise the icons are white.
*/
class FirmwareUpdateButton : public SettingsBlock
{
public:
    /** The two trees are taken and released: the block uses neither. */
    FirmwareUpdateButton (juce::ValueTree applicationTree, juce::ValueTree deviceTree, juce::uint32 backgroundColour);
    ~FirmwareUpdateButton() override;

    /** Called when the link button or the block is clicked; called only when set. */
    std::function<void()> onClick;

    void mouseUp (const juce::MouseEvent& event) override;

    /** The link button b = min (width, 30) wide at the right; the title runs on to 10 before it. */
    void layoutContentArea (juce::Rectangle<float> area) override;

    juce::DrawableButton& getLinkButton() noexcept  { return linkButton; }

    /** Whether the block draws its black pictures on this panel colour. */
    static bool usesBlackPictures (juce::uint32 backgroundColour) noexcept   { return (backgroundColour >> 24) < 0x32; }

private:
    juce::DrawableButton linkButton { {}, juce::DrawableButton::ImageFitted };
};
