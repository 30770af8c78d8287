#pragma once

#include "comm/state/KiruAppProperties.h"
#include "comm/state/CommProperties.h"
#include "device/KiruDeviceProperties.h"
#include "ui/model/SolvaneViewProperties.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ViewController;

/**
    The base of every screen and dialog. The view controller creates a view from its registered
    factory with (descriptor, application tree, device tree), stacks, animates and deletes it; a
    view never deletes itself and never builds another view: it asks its controller to navigate.

    Every view sees the program's state through the same trees: its own descriptor, the link state
    and the device state on the device tree, and the application settings on the application tree.
    Its wrappers are bound without creating anything.
*/
class SolvaneView : public juce::Component
{
public:
    SolvaneView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~SolvaneView() override;

    /** Whether the view may be left by going back; a view that cannot is a navigation root, and
        showing it deletes every older view. */
    virtual bool canGoBack() const = 0;
    /** Whether the system's back request is refused while this view is on top. */
    virtual bool blocksBackButton() const           { return ! canGoBack(); }
    /** Called just before the view's transition starts. */
    virtual void onNavigateIn() {}
    /** Called once the view's transition has finished. */
    virtual void onNavigateInFinished() {}
    /** Escape, asked of the top view alone: closes this one layer and returns true, or returns
        false to leave Escape to others. By default a view stays. */
    virtual bool closeOnEscape()                    { return false; }

    SolvaneViewProperties& getViewProperties() noexcept             { return viewProperties; }
    const SolvaneViewProperties& getViewProperties() const noexcept { return viewProperties; }
    int getTransitionIndex() const                  { return viewProperties.getTransition(); }
    bool isHome() const                             { return viewProperties.getHome(); }

    /** The nearest view controller among the parents, else null. */
    ViewController* findViewController() const;

    /** Asks the controller to open the view the descriptor names; nothing without a controller. */
    void navigateTo (juce::ValueTree descriptor);
    void navigateTo (const juce::String& viewName, int transitionIndex);
    /** A dialog descriptor: Transition "easeBottom", Transparent as given. */
    void openDialog (const juce::String& viewName, bool transparent);

    /** Back one view, when this view can go back. */
    void goBack();
    /** Back over this view and the one under it, when this view can go back. */
    void goBackTwice();
    /** Acts on the descriptor's NavigateOut: goBack, goBackTwice, or nothing. */
    void navigateOut();

protected:
    SolvaneViewProperties viewProperties;
    juce::ValueTree applicationTree;
    juce::ValueTree deviceTree;
    CommProperties commProperties;
    KiruDeviceProperties deviceProperties;
    KiruAppProperties appProperties;

    JUCE_DECLARE_NON_COPYABLE (SolvaneView)
};
