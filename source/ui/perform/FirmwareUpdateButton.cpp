#include "ui/perform/FirmwareUpdateButton.h"

#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"

#include <algorithm>

namespace
{
    /** The picture's SVG text, black when asked (each glyph is drawn once, in white). */
    juce::String svgTextOf (const char* title, bool black)
    {
        const auto svg = Pictures::findByTitle (title);

        if (! svg.isValid())
            return {};

        auto text = juce::String::fromUTF8 (svg.data, svg.size);
        return black ? text.replace ("#FFFFFF", "#000000") : text;
    }
}

FirmwareUpdateButton::FirmwareUpdateButton (juce::ValueTree, juce::ValueTree, juce::uint32 colour)
    : SettingsBlock (svgTextOf ("Glyphs/Update", usesBlackPictures (colour)).toRawUTF8(),
                     (int) svgTextOf ("Glyphs/Update", usesBlackPictures (colour)).getNumBytesAsUTF8(),
                     "Firmware update available", colour)
{
    const auto black = usesBlackPictures (colour);
    icon.setEdgeIndent (0);

    const auto link = svgTextOf ("Glyphs/Link", black);
    setUpDrawableButton (*this, linkButton, {}, link.toRawUTF8(), (int) link.getNumBytesAsUTF8(), 10,
                         [this] { if (onClick) onClick(); });

    if (black)
        title.setColour (juce::Label::textColourId, juce::Colour (0xff000000));

    // The title's clicks reach the block, so that its words open the update as the link does.
    title.setInterceptsMouseClicks (false, false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

FirmwareUpdateButton::~FirmwareUpdateButton()
{
    icon.setLookAndFeel (nullptr);
}

void FirmwareUpdateButton::mouseUp (const juce::MouseEvent& event)
{
    if (isEnabled() && event.mouseWasClicked() && getLocalBounds().contains (event.getPosition()) && onClick)
        onClick();
}

void FirmwareUpdateButton::layoutContentArea (juce::Rectangle<float> area)
{
    const auto b = std::min (area.getWidth(), 30.0f);
    linkButton.setBounds (juce::Rectangle<float> (area.getRight() - b, area.getY(), b, area.getHeight()).toNearestInt());
    // The title runs on to 10 before the link, so that "Firmware update available" fits at 375.
    title.setSize (std::max (0, linkButton.getX() - 10 - title.getX()), title.getHeight());
}
