#include "ui/perform/SettingsBlock.h"

#include <algorithm>

SettingsBlock::SettingsBlock (const char* iconSvg, int iconSvgSize, const juce::String& titleText, juce::uint32 colour)
    : title (titleText, juce::Justification::centredLeft, titleFontHeight),
      backgroundColour (colour)
{
    std::unique_ptr<juce::Drawable> image;

    if (iconSvg != nullptr && iconSvgSize > 0)
        image = juce::Drawable::createFromImageData (iconSvg, (size_t) iconSvgSize);

    icon.setImages (image.get());
    icon.setEdgeIndent (2);
    icon.setLookAndFeel (&iconLookAndFeel);
    // Decorative: a click does nothing, and reaches the block behind it.
    icon.onClick = [] {};
    icon.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (icon);
    addAndMakeVisible (title);
}

SettingsBlock::~SettingsBlock()
{
    icon.setLookAndFeel (nullptr);
}

void SettingsBlock::layoutContentArea (juce::Rectangle<float>) {}

void SettingsBlock::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (backgroundColour));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), cornerSize);
}

void SettingsBlock::resized()
{
    const int innerX = 8, innerY = 15;
    const auto innerWidth = std::max (getWidth() - 16, 0);
    const auto innerHeight = std::max (getHeight() - 30, 0);

    auto remaining = innerWidth;
    const auto iconWidth = std::min (remaining, 20);
    icon.setBounds (innerX, innerY, iconWidth, innerHeight);
    remaining -= iconWidth;

    const auto gap = std::min (remaining, 10);
    remaining -= gap;

    const auto titleX = innerX + iconWidth + gap;
    const auto titleWidth = std::min (remaining, 120);
    title.setBounds (titleX, innerY, titleWidth, innerHeight);

    const auto contentX = titleX + titleWidth;
    layoutContentArea (juce::Rectangle<int> (contentX, innerY, innerX + innerWidth - contentX, innerHeight).toFloat());
}
