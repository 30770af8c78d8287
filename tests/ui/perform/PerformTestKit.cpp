/*
 * Drives the message thread and hands made-up mouse events to components. runPosted() lets queued
 * updates land before a test looks at the result; mouseDown() and mouseUp() call the component's
 * own handlers directly, with events built by eventFor(), so no real click is needed.
 */
#include "PerformTestKit.h"

#include "support/TestHelpers.h"

namespace performtest
{
    void runPosted()
    {
        // Posts from posts (the transport's second hop, async updates) need more than one round.
        for (int round = 0; round < 4; ++round)
        {
            // The queue is served in order, so once this marker has run, whatever was posted
            // before it has run too.
            std::atomic<bool> reached { false };
            juce::MessageManager::callAsync ([&reached] { reached = true; });
            test::pumpMessagesUntil ("the posted step", [&reached] { return reached.load(); });
        }
    }

    namespace
    {
        juce::MouseEvent eventFor (juce::Component& component, juce::Point<int> localPoint, juce::ModifierKeys modifiers)
        {
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            const auto position = localPoint.toFloat();
            const auto now = juce::Time::getCurrentTime();
            return { source, position, modifiers, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                     &component, &component, now, position, now, 1, false };
        }
    }

    void mouseDown (juce::Component& component, juce::Point<int> localPoint)
    {
        component.mouseDown (eventFor (component, localPoint, juce::ModifierKeys::leftButtonModifier));
    }

    void mouseUp (juce::Component& component, juce::Point<int> localPoint)
    {
        component.mouseUp (eventFor (component, localPoint, {}));
    }
}
