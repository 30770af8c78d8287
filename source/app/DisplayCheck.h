#pragma once

#include <string>

/**
    Whether the program has a display to open its window on, asked before anything of JUCE starts:
    without one JUCE's window system makes no connection and the main window's construction then
    crashes, and a display that does not answer would hang the start for ever.

    The display named by DISPLAY is opened (and closed again) on a thread of its own, waited for
    up to timeoutMs. Kept free of JUCE, so that it runs first in main.
*/
namespace DisplayCheck
{
    inline constexpr int timeoutMs = 1500;

    struct Outcome
    {
        bool usable = false;
        bool hung = false;        // the open did not return in time; its thread is still inside it
        std::string message;      // for stderr when not usable: what was tried, and why it failed
    };

    /** `display` is DISPLAY's value, or nullptr when it is not set; `product` names the program
        in the message. */
    Outcome check (const char* display, const std::string& product, int waitMs = timeoutMs);
}
