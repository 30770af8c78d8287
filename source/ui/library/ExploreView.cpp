/*
 * Lays a settings button and a title above a viewport with the column of entries. The button's
 * click and the callbacks given to the column all end in open(), which navigates by view name, so
 * the names here must match registered views.
 */
#include "ui/library/ExploreView.h"

#include "ui/framework/ComponentSetUp.h"

ExploreView::ExploreView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneFullView (std::move (descriptor), std::move (application), std::move (device)),
      content ([this] { open ("What's New"); },
               // The label speaks of songs, so the song page it is.
               [this] { open ("SONGS"); },
               [this] { open ("Tutorials"); })
{
    setName ("EXPLORE");
    setUpLabel (*this, titleLabel, "EXPLORE", juce::Justification::centred);
    titleLabel.setJustificationType (juce::Justification::left);

    userSettingsButton.setButtonText ("User settings");
    userSettingsButton.onClick = [this] { open ("User Settings"); };
    addAndMakeVisible (userSettingsButton);

    // The column is a member of this view, so false keeps the viewport from deleting it.
    viewport.setViewedComponent (&content, false);
    addAndMakeVisible (viewport);
}

void ExploreView::open (const juce::String& viewName)
{
    navigateTo (viewName, SolvaneViewProperties::easeLeft);
}

void ExploreView::resized()
{
    const auto w = getWidth(), h = getHeight();
    userSettingsButton.setBounds (0, 0, w / 3, h / 12);
    titleLabel.setBounds (0, h / 12, w, juce::jmin (h / 12, h - h / 12));
    const auto top = titleLabel.getBottom();
    viewport.setBounds (0, top, w, h - top);
    // For a 400 x 600 view the column is 392 x 1200 behind a viewport 500 high, so it scrolls.
    content.setBounds (4, top, juce::jmax (0, w - 8), juce::jmax (0, 2 * h));
}
