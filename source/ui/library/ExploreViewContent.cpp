/*
 * Stacks the explore page's entries from the top down, with heights derived from the width alone,
 * and hands the clicks on the banner, "View all songs" and "Tutorials" to the callbacks it was
 * given. The song buttons use a look held as a member here, which shrinks their text to the
 * button's width.
 */
#include "ui/library/ExploreViewContent.h"

#include "ui/framework/Typefaces.h"

juce::Font ExploreViewContent::FittingTextLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    const auto font = SolvaneLookAndFeel::getTextButtonFont (button, buttonHeight);
    // The button face indents its text at either end by the smaller of 0.6 x the font's height
    // and 2 + a quarter of the button's smaller side.
    const auto indent = juce::jmin (juce::roundToInt (font.getHeight() * 0.6f), 2 + juce::jmin (button.getWidth(), button.getHeight()) / 4);
    // With a 15 high font on a 78 x 130 button the indent is the smaller of 9 and 21, which leaves
    // 78 - 18 = 60 for the text.
    return font.withHeight (heightToFit (font, button.getButtonText(), (float) (button.getWidth() - 2 * indent), 11.0f));
}

ExploreViewContent::ExploreViewContent (std::function<void()> onWhatsNew, std::function<void()> onViewAllSongs,
                                        std::function<void()> onTutorials)
{
    madeByYouLabel.setText ("Made by you", juce::dontSendNotification);
    madeByYouLabel.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 26.0f, juce::Font::bold));
    madeByYouLabel.setJustificationType (juce::Justification::left);
    addAndMakeVisible (madeByYouLabel);

    whatsNewButton.setButtonText ("What's New");
    whatsNewButton.onClick = std::move (onWhatsNew);
    viewAllSongsButton.setButtonText ("View all songs");
    viewAllSongsButton.onClick = std::move (onViewAllSongs);
    tutorialsButton.setButtonText ("Tutorials");
    tutorialsButton.onClick = std::move (onTutorials);

    for (auto* button : { &whatsNewButton, &viewAllSongsButton, &tutorialsButton })
        addAndMakeVisible (*button);

    for (size_t i = 0; i < songButtons.size(); ++i)
    {
        songButtons[i] = std::make_unique<juce::TextButton> ("My Song" + juce::String ((int) i));
        songButtons[i]->setLookAndFeel (&songButtonLookAndFeel);
        addAndMakeVisible (*songButtons[i]);
    }
}

ExploreViewContent::~ExploreViewContent()
{
    // The look does not belong to the buttons, so they let go of it before either is destroyed,
    // whatever the order of the members.
    for (auto& button : songButtons)
        button->setLookAndFeel (nullptr);
}

void ExploreViewContent::resized()
{
    const auto w = getWidth();
    auto rest = getLocalBounds();

    // Never takes more than is left, so entries that no longer fit get no height instead of
    // running past the bottom. At a width of 400 the whole stack needs 646.
    const auto take = [&rest] (int height) { return rest.removeFromTop (juce::jmin (rest.getHeight(), height)); };

    whatsNewButton.setBounds (take (w / 2));
    take (w / 20);
    madeByYouLabel.setBounds (take (w / 12));

    auto songRow = take (w / 3);
    for (auto& button : songButtons)
        button->setBounds (songRow.removeFromLeft (juce::jmin (songRow.getWidth(), w / 5)));

    viewAllSongsButton.setBounds (take (w / 10));
    take (w / 20);
    tutorialsButton.setBounds (take (w / 2));
}
