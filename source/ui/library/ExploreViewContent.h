#pragma once

#include "ui/framework/widgets/SolvaneLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

/** The scrolling column of the explore page: the "What's New" banner, the "Made by you" row of
    song buttons, "View all songs" and "Tutorials". Sizes follow the content's width. */
class ExploreViewContent : public juce::Component
{
public:
    ExploreViewContent (std::function<void()> onWhatsNew, std::function<void()> onViewAllSongs,
                        std::function<void()> onTutorials);

    ~ExploreViewContent() override;

    void resized() override;

    /** The song buttons' look: the shared one, whose text gives up height (down to 11) rather
        than be squeezed narrower than its font where five buttons share a narrow row. */
    class FittingTextLookAndFeel : public SolvaneLookAndFeel
    {
    public:
        juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    };

    FittingTextLookAndFeel songButtonLookAndFeel;
    juce::Label madeByYouLabel;
    juce::TextButton whatsNewButton { "What's New" };
    juce::TextButton viewAllSongsButton { "View all songs" };
    juce::TextButton tutorialsButton { "Tutorials" };
    std::array<std::unique_ptr<juce::TextButton>, 5> songButtons;
};
