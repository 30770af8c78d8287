// GoogleTest first: Xlib's headers define macros (None, Bool, KeyPress) that its names use.
#include <gtest/gtest.h>

// JUCE's X11 declarations come only with this set before its header is first seen.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/XEventQueueWatch.h"
#include "support/TestHelpers.h"
#include "support/XErrors.h"

namespace
{
    constexpr int xKeyPressType = 2;   // Xlib's KeyPress, a macro JUCE's header takes away
}

namespace
{
    /** A bare top-level window that counts the keys it gets. */
    struct KeyCountingWindow : juce::Component
    {
        KeyCountingWindow()
        {
            setBounds (40, 40, 200, 120);
            addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            setVisible (true);
        }

        ~KeyCountingWindow() override   { removeFromDesktop(); }

        bool keyPressed (const juce::KeyPress&) override
        {
            ++keys;
            return true;
        }

        void paint (juce::Graphics& g) override    { g.fillAll (juce::Colours::darkgrey); }

        int keys = 0;
    };

    ::Display* juceDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstance();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }

    int eventsXlibHolds (::Display* display)
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
    }

    /** A key press for the window sent through the X server, then a round trip: the server sends
        the event back before its reply, so Xlib reads both and the socket is left empty, as any
        reply-waiting call of the message thread leaves it. */
    void catchKeyPressInXlibQueue (::Display* display, juce::Component& window)
    {
        auto* x11 = juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock lock;

        XEvent event {};
        event.xkey.type = xKeyPressType;
        event.xkey.display = display;
        event.xkey.window = (::Window) window.getWindowHandle();
        event.xkey.root = x11->xDefaultRootWindow (display);
        event.xkey.keycode = x11->xKeysymToKeycode (display, XK_a);
        event.xkey.same_screen = True;
        x11->xSendEvent (display, event.xkey.window, False, KeyPressMask, &event);
        x11->xSync (display, False);
    }
}

TEST (XEventQueueWatch, DispatchesAnEventLeftInXlibsQueue)
{
    test::ignoreXErrors();
    KeyCountingWindow window;
    auto* display = juceDisplay();
    ASSERT_NE (display, nullptr);
    test::pumpMessages (500);   // mapped, drawn, its first events dispatched

    // JUCE's loop would hand this key out only when some later event made the socket readable.
    catchKeyPressInXlibQueue (display, window);
    ASSERT_GT (eventsXlibHolds (display), 0);
    EXPECT_EQ (window.keys, 0);

    EXPECT_TRUE (XEventQueueWatch::dispatchQueuedEvents());
    EXPECT_EQ (window.keys, 1);
    EXPECT_EQ (eventsXlibHolds (display), 0);
    EXPECT_FALSE (XEventQueueWatch::dispatchQueuedEvents()) << "nothing left to dispatch";
}

TEST (XEventQueueWatch, ItsTimerDispatchesWhatXlibHolds)
{
    test::ignoreXErrors();
    KeyCountingWindow window;
    auto* display = juceDisplay();
    ASSERT_NE (display, nullptr);
    XEventQueueWatch watch;
    test::pumpMessages (500);

    catchKeyPressInXlibQueue (display, window);
    ASSERT_GT (eventsXlibHolds (display), 0);
    EXPECT_TRUE (test::pumpMessagesUntil ("the watch's timer to dispatch the caught key", [&] { return window.keys > 0; }));
    EXPECT_EQ (window.keys, 1);
}
