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

    /** The drawable of the SVG with this title, parsed on the first request for the title and
        shared by every later one; null when there is none or it does not parse. Never change a
        shared drawable: draw it as it is, or copy it (createCopy) to recolour it or to give it to a
        component that keeps its own, as DrawableButton::setImages does. The parsed pictures go
        when JUCE shuts down; one still held lives until its last holder lets go. Any thread. */
    std::shared_ptr<const juce::Drawable> getShared (const juce::String& title);

    /** A new drawable of the SVG with this title (a copy of the shared one); null when there is
        none or it does not parse. */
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
