#include "app/SolvaneApplication.h"

#include "app/VeltLogger.h"

SolvaneApplication::SolvaneApplication()
    : VeltranoApplication ("SolvaneApp")
{
}

void SolvaneApplication::startUp (const juce::String&)
{
    VeltLogger::log ("SolvaneApplication", "Started " + getApplicationName() + " " + getApplicationVersion());

    mainWindow = std::make_unique<VeltranoMainWindow> (juce::String(), persistentRoot.getTree(), runtimeRoot.getTree(),
                                                       &mainComponent, 375, 667, 1024, 1366);
    mainWindow->setUsingNativeTitleBar (true);
    mainWindow->setVisible (true);
    mainWindow->setName (getApplicationName());
}
