/*
 * Owns a button's pictures and swaps their white and black to suit the theme, then hands them to
 * the base class, which keeps its own copies. The posted first call, look-and-feel changes and
 * visibility changes all end in refreshImages().
 */
#include "ui/framework/widgets/DrawableButtonNoBackground.h"

DrawableButtonNoBackground::DrawableButtonNoBackground (const juce::String& name,
                                                        std::unique_ptr<juce::Drawable> normal,
                                                        std::unique_ptr<juce::Drawable> on)
    : juce::DrawableButton (name, juce::DrawableButton::ImageFitted),
      normalImage (std::move (normal))
{
    setLookAndFeel (&lookAndFeel);

    if (on != nullptr)
    {
        onImage = std::move (on);
        setButtonStyle (juce::DrawableButton::ImageOnButtonBackground);
    }

    juce::WeakReference<DrawableButtonNoBackground> weakThis (this);
    // During construction there is no parent and so no theme to find. The weak reference makes the
    // posted call do nothing if the button is deleted first.
    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* button = weakThis.get())
            button->refreshImages();
    });
}

DrawableButtonNoBackground::~DrawableButtonNoBackground()
{
    setLookAndFeel (nullptr);
}

void DrawableButtonNoBackground::refreshImages()
{
    const auto theme = SolvaneLookAndFeel::findThemeOf (*this);

    if (theme != 0 && theme != 1)
        return;

    const auto from = theme == 0 ? juce::Colours::white : juce::Colours::black;
    const auto to = theme == 0 ? juce::Colours::black : juce::Colours::white;

    // replaceColour() tells whether it found the colour, so a second refresh for the same theme
    // changes nothing and installs nothing.
    bool allChanged = normalImage != nullptr && normalImage->replaceColour (from, to);

    // The call stands to the left of && so that the on picture is recoloured even when the normal
    // one was not changed.
    if (onImage != nullptr)
        allChanged = onImage->replaceColour (from, to) && allChanged;

    if (allChanged)
        setImages (normalImage.get(), nullptr, nullptr, nullptr, onImage.get());
}

void DrawableButtonNoBackground::lookAndFeelChanged()
{
    juce::DrawableButton::lookAndFeelChanged();
    refreshImages();
}

void DrawableButtonNoBackground::visibilityChanged()
{
    juce::DrawableButton::visibilityChanged();
    refreshImages();
}
