#include "support/XErrors.h"

// Kept apart from JUCE's headers: Xlib's macros (None, Bool, Status) clash with JUCE's names.
#include <X11/Xlib.h>

namespace
{
    int ignore (Display*, XErrorEvent*)     { return 0; }
}

void test::ignoreXErrors()
{
    XSetErrorHandler (&ignore);
}
