#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    The embedded SVG pictures, found by the title each document carries in its <title> element
    ("Glyphs/DrumAlt", "Icon Switch active", ...).
*/
namespace Pictures
{
    struct SvgData
    {
        const char* data = nullptr;
        int size = 0;

        bool isValid() const noexcept   { return data != nullptr && size > 0; }
    };

    /** The bytes of the SVG with this title, both compared trimmed; invalid when no embedded
        picture has it. */
    SvgData findByTitle (const juce::String& title);

    /** A new drawable of the SVG with this title; null when there is none or it does not parse. */
    std::unique_ptr<juce::Drawable> createDrawable (const juce::String& title);

    /** A new drawable from SVG bytes; null when they do not parse. */
    std::unique_ptr<juce::Drawable> createDrawable (const SvgData& svg);

    // Titles used by the framework itself.
    inline constexpr const char* backArrow       = "Icon Back";
    inline constexpr const char* closeCross      = "Icon Close";
    inline constexpr const char* switchOff       = "Icon Switch not active";
    inline constexpr const char* switchOn        = "Icon Switch active";
    inline constexpr const char* waitingRing     = "Waiting Ring";
    inline constexpr const char* splashLogo      = "Splash Logo";
    inline constexpr const char* folderGlyph     = "Glyphs/ Pad / 1";
    inline constexpr const char* deviceGlyph     = "Glyphs/Device";
}
