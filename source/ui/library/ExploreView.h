#pragma once

#include "ui/framework/SolvaneFullView.h"
#include "ui/library/ExploreViewContent.h"

/** The explore page ("EXPLORE"): a title, a "User settings" button and a scrolling column of
    entries, each opening another registered view. Keeps no state of its own. */
class ExploreView : public SolvaneFullView
{
public:
    ExploreView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);

    void resized() override;

    ExploreViewContent& getContent() noexcept       { return content; }
    juce::TextButton& getUserSettingsButton()       { return userSettingsButton; }
    juce::Label& getTitleLabel()                    { return titleLabel; }
    juce::Viewport& getViewport()                   { return viewport; }

private:
    void open (const juce::String& viewName);

    juce::Viewport viewport;
    juce::Label titleLabel;
    juce::TextButton userSettingsButton { "User settings" };
    ExploreViewContent content;
};
