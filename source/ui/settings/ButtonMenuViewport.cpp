#include "ui/settings/ButtonMenuViewport.h"

#include "ui/framework/ComponentSetUp.h"

#include <algorithm>

ButtonMenuViewport::ButtonMenuViewport (juce::ValueTree songTree, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                                        const juce::StringArray& keys, std::function<bool()> isMajor)
    : list (songTree, applicationTree, deviceTree, keys, std::move (isMajor))
{
    setUpViewport (*this, viewport, juce::Viewport::ScrollOnDragMode::all);
    viewport.setViewedComponent (&list, false);
}

ButtonMenuViewport::~ButtonMenuViewport()
{
    viewport.setViewedComponent (nullptr, false);
}

void ButtonMenuViewport::resized()
{
    viewport.setBounds (getLocalBounds());
    list.setBounds (0, 0, std::max (getWidth(), list.getNumButtons() * ButtonMenuList::buttonWidth), getHeight());
}
