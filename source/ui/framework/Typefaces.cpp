#include "ui/framework/Typefaces.h"

#include "SolvaneResources.h"

#include <cmath>

namespace
{
    /** The three typefaces, let go when JUCE shuts down rather than at static destruction: their
        glyph caches would otherwise outlive JUCE's leak counters and be reported as leaks. */
    class EmbeddedTypefaces : private juce::DeletedAtShutdown
    {
    public:
        ~EmbeddedTypefaces() override  { clearSingletonInstance(); }

        const juce::Typeface::Ptr regular { make (SolvaneResources::RobotoRegular_ttf, SolvaneResources::RobotoRegular_ttfSize) };
        const juce::Typeface::Ptr bold    { make (SolvaneResources::RobotoBold_ttf, SolvaneResources::RobotoBold_ttfSize) };
        const juce::Typeface::Ptr light   { make (SolvaneResources::RobotoLight_ttf, SolvaneResources::RobotoLight_ttfSize) };

        JUCE_DECLARE_SINGLETON (EmbeddedTypefaces, false)

    private:
        static juce::Typeface::Ptr make (const char* data, int size)
        {
            return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        }
    };

    JUCE_IMPLEMENT_SINGLETON (EmbeddedTypefaces)
}

juce::Typeface::Ptr getRegularTypeface()    { return EmbeddedTypefaces::getInstance()->regular; }
juce::Typeface::Ptr getBoldTypeface()       { return EmbeddedTypefaces::getInstance()->bold; }
juce::Typeface::Ptr getLightTypeface()      { return EmbeddedTypefaces::getInstance()->light; }

juce::Font makeRegularFont (float height)   { return juce::Font (getRegularTypeface()).withHeight (height); }
juce::Font makeBoldFont (float height)      { return juce::Font (getBoldTypeface()).withHeight (height); }
juce::Font makeLightFont (float height)     { return juce::Font (getLightTypeface()).withHeight (height); }

float heightToFit (const juce::Font& font, const juce::String& text, float width, float smallest)
{
    const auto needed = font.getStringWidthFloat (text);

    if (needed <= width)
        return font.getHeight();

    // A quarter pixel below the exact height, so that rounding in the measure cannot make it spill.
    const auto fitting = std::floor (font.getHeight() * juce::jmax (0.0f, width) / needed * 4.0f) / 4.0f;
    return juce::jlimit (smallest, font.getHeight(), fitting);
}
