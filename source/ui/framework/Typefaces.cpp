#include "ui/framework/Typefaces.h"

#include "SolvaneResources.h"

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
