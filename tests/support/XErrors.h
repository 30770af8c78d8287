#pragma once

namespace test
{
    /** Makes X protocol errors harmless in this process. JUCE installs such a handler only inside a
        real application; without one, Xlib ends the process on the first error, and a display
        without a window manager (Xvfb) answers some of JUCE's window properties with one. */
    void ignoreXErrors();
}
