#include "app/DisplayCheck.h"
#include "app/SolvaneApplication.h"
#include "shell/FileReplacement.h"

#include <cstdio>
#include <cstdlib>

namespace
{
    juce::JUCEApplicationBase* createApplication()
    {
        return new SolvaneApplication();
    }
}

int main (int argc, char* argv[])
{
    // Said and left at once: without a display the window cannot be made, and one that does not
    // answer would hold the start for ever.
    if (const auto display = DisplayCheck::check (std::getenv ("DISPLAY"), SOLVANE_PRODUCT_NAME); ! display.usable)
    {
        std::fprintf (stderr, "%s\n", display.message.c_str());

        // The thread still inside the opening cannot be joined, and nothing else was started.
        if (display.hung)
            std::_Exit (1);

        return 1;
    }

    // A file size limit then shows as a failed save, not as a sudden end of the program.
    FileReplacement::ignoreFileSizeSignal();
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
