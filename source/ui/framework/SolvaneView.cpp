/*
 * Binds a view to its state trees and turns its navigation wishes into calls on the nearest
 * ViewController above it in the component tree. The name-based forms build a descriptor and pass
 * through navigateTo, while the going-back calls ask canGoBack first. Without a controller above,
 * as during construction, they do nothing.
 */
#include "ui/framework/SolvaneView.h"

#include "ui/framework/ViewController.h"

SolvaneView::SolvaneView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : viewProperties (std::move (descriptor)),
      applicationTree (std::move (application)),
      deviceTree (std::move (device))
{
    commProperties.attachExisting (deviceTree);
    deviceProperties.attachExisting (deviceTree);
    appProperties.attachExisting (applicationTree);
}

SolvaneView::~SolvaneView() = default;

ViewController* SolvaneView::findViewController() const
{
    return findParentComponentOfClass<ViewController>();
}

void SolvaneView::navigateTo (juce::ValueTree descriptor)
{
    if (auto* controller = findViewController())
        controller->navigateTo (std::move (descriptor));
}

void SolvaneView::navigateTo (const juce::String& viewName, int transitionIndex)
{
    navigateTo (SolvaneViewProperties (viewName, transitionIndex).getTree());
}

void SolvaneView::openDialog (const juce::String& viewName, bool transparent)
{
    navigateTo (SolvaneViewProperties (viewName, transparent).getTree());
}

void SolvaneView::goBack()
{
    if (canGoBack())
        if (auto* controller = findViewController())
            controller->goBack (false);
}

void SolvaneView::goBackTwice()
{
    // With A, B, C stacked and C on top, this lands on A; with only two views the controller goes
    // back once.
    if (canGoBack())
        if (auto* controller = findViewController())
            controller->goBackLevels (2);
}

void SolvaneView::navigateOut()
{
    switch (viewProperties.getNavigateOut())
    {
        case SolvaneViewProperties::goBackOnce:    goBack(); break;
        case SolvaneViewProperties::goBackTwice:   goBackTwice(); break;
        // dontGoBack and any unknown value leave the view where it is.
        default: break;
    }
}
