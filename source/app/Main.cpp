#include "app/SolvaneApplication.h"
#include "shell/FileReplacement.h"

namespace
{
    juce::JUCEApplicationBase* createApplication()
    {
        return new SolvaneApplication();
    }
}

int main (int argc, char* argv[])
{
    // A file size limit then shows as a failed save, not as a sudden end of the program.
    FileReplacement::ignoreFileSizeSignal();
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
