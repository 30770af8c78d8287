/*
 * Stands in for the user's mouse: click hands a press and a release straight to a component,
 * clickAt first finds that component under a point of the root, and press runs a button's handler
 * with no mouse event.
 */
#include "ViewTestKit.h"

namespace viewtest
{
    void click (juce::Component& component, juce::Point<int> localPoint)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto position = localPoint.toFloat();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent down (source, position, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &component, &component, now, position, now, 1, false);
        // The release carries no button modifier, and it shares the press's position and time, so
        // it is no drag.
        const juce::MouseEvent up (source, position, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                   &component, &component, now, position, now, 1, false);
        component.mouseDown (down);
        component.mouseUp (up);
    }

    void clickAt (juce::Component& root, juce::Point<int> rootPoint)
    {
        // A root not made visible finds nothing.
        if (auto* hit = root.getComponentAt (rootPoint))
            click (*hit, hit->getLocalPoint (&root, rootPoint));
        else
            ADD_FAILURE() << "nothing takes a click at " << rootPoint.toString() << " of " << root.getName();
    }

    // The handler is copied before it runs, so an action that replaces onClick does not destroy
    // the function being executed.
    void press (juce::Button& button)
    {
        // What a click ends in, without the posted message of triggerClick.
        if (auto action = button.onClick)
            action();
    }
}
