#include "ui/framework/Typefaces.h"

#include "SolvaneResources.h"

namespace
{
    juce::Typeface::Ptr makeTypeface (const char* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }
}

juce::Typeface::Ptr getRegularTypeface()
{
    static const juce::Typeface::Ptr typeface = makeTypeface (SolvaneResources::RobotoRegular_ttf, SolvaneResources::RobotoRegular_ttfSize);
    return typeface;
}

juce::Typeface::Ptr getBoldTypeface()
{
    static const juce::Typeface::Ptr typeface = makeTypeface (SolvaneResources::RobotoBold_ttf, SolvaneResources::RobotoBold_ttfSize);
    return typeface;
}

juce::Typeface::Ptr getLightTypeface()
{
    static const juce::Typeface::Ptr typeface = makeTypeface (SolvaneResources::RobotoLight_ttf, SolvaneResources::RobotoLight_ttfSize);
    return typeface;
}

juce::Font makeRegularFont (float height)   { return juce::Font (getRegularTypeface()).withHeight (height); }
juce::Font makeBoldFont (float height)      { return juce::Font (getBoldTypeface()).withHeight (height); }
juce::Font makeLightFont (float height)     { return juce::Font (getLightTypeface()).withHeight (height); }
