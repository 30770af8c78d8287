/*
 * Puts the key row in a viewport that scrolls sideways and keeps the selected key near the middle.
 * The list reports each selection through onKeySelected, and resized asks for the same scroll
 * after it has set the row's width.
 */
#include "ui/settings/ButtonMenuViewport.h"

#include "ui/framework/ComponentSetUp.h"

#include <algorithm>

ButtonMenuViewport::ButtonMenuViewport (juce::ValueTree songTree, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                                        const juce::StringArray& keys, std::function<bool()> isMajor)
    : list (songTree, applicationTree, deviceTree, keys, std::move (isMajor))
{
    setUpViewport (*this, viewport, juce::Viewport::ScrollOnDragMode::all);
    viewport.setScrollBarsShown (false, true, false, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    viewport.setViewedComponent (&list, false);
    list.onKeySelected = [this] { showSelectedKey(); };
}

ButtonMenuViewport::~ButtonMenuViewport()
{
    // The list is a member that the viewport does not own, and it is destroyed before the
    // viewport, so both ties are cut here.
    list.onKeySelected = nullptr;
    viewport.setViewedComponent (nullptr, false);
}

void ButtonMenuViewport::resized()
{
    viewport.setBounds (getLocalBounds());
    // The keys keep their height; the scrollbar, when the row is wider, goes under them.
    list.setBounds (0, 0, std::max (getWidth(), list.getNumButtons() * ButtonMenuList::buttonWidth),
                    std::min (getHeight(), keyHeight));
    showSelectedKey();
}

void ButtonMenuViewport::showSelectedKey()
{
    for (int i = 0; i < list.getNumButtons(); ++i)
    {
        auto& button = list.getButton (i);

        if (button.getToggleState())
        {
            // A button at 372 to 434 has its centre at 403; with 400 visible the view starts at
            // 203. The first button would give -169, which the viewport limits to 0.
            viewport.setViewPosition (button.getBounds().getCentreX() - viewport.getMaximumVisibleWidth() / 2, 0);
            return;
        }
    }
}
