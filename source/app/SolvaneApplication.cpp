#include "app/SolvaneApplication.h"

#include "shell/VeltLogger.h"
#include "comm/engine/LinkOnlyComm.h"
#include "firmware/service/FirmwareUpdaterService.h"

SolvaneApplication::SolvaneApplication()
    : VeltranoApplication ("SolvaneApp")
{
}

SolvaneApplication::~SolvaneApplication() = default;

void SolvaneApplication::startUp (const juce::String& commandLine)
{
    VeltLogger::log ("SolvaneApplication", "Started " + getApplicationName() + " " + getApplicationVersion());

    mainWindow = std::make_unique<VeltranoMainWindow> (juce::String(), persistentRoot.getTree(), runtimeRoot.getTree(),
                                                       &mainComponent, minimumWindowWidth, minimumWindowHeight,
                                                       maximumWindowWidth, maximumWindowHeight);
    mainWindow->setUsingNativeTitleBar (true);
    mainWindow->setVisible (true);
    mainWindow->setName (getApplicationName());

    // The device instance will own the link; until it exists, the start-up runs it.
    link = std::make_unique<LinkOnlyComm> (CommOptions::fromCommandLine (commandLine));
    link->start (persistentRoot.getOrCreateChild ("PelundType"), runtimeRoot.getTree());
    link->setEnabled (true);
}

void SolvaneApplication::shutdown()
{
    link.reset();

    // The service is process-wide: stopped and deleted here, before JUCE's own statics go.
    FirmwareUpdaterService::deleteInstance();
    VeltranoApplication::shutdown();
}
