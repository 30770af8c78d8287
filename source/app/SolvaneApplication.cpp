#include "app/SolvaneApplication.h"

#include "app/VeltLogger.h"
#include "comm/LinkOnlyComm.h"

SolvaneApplication::SolvaneApplication()
    : VeltranoApplication ("SolvaneApp")
{
}

SolvaneApplication::~SolvaneApplication() = default;

void SolvaneApplication::startUp (const juce::String& commandLine)
{
    VeltLogger::log ("SolvaneApplication", "Started " + getApplicationName() + " " + getApplicationVersion());

    // The device instance will own the link; until it exists, the start-up runs it.
    link = std::make_unique<LinkOnlyComm> (CommOptions::fromCommandLine (commandLine));
    link->start (persistentRoot.getOrCreateChild ("PelundType"), runtimeRoot.getTree());
    link->setEnabled (true);
}

void SolvaneApplication::shutdown()
{
    link.reset();
    VeltranoApplication::shutdown();
}
