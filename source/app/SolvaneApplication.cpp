#include "app/SolvaneApplication.h"

#include "app/VeltLogger.h"

SolvaneApplication::SolvaneApplication()
    : VeltranoApplication ("SolvaneApp")
{
}

void SolvaneApplication::startUp (const juce::String&)
{
    VeltLogger::log ("SolvaneApplication", "Started " + getApplicationName() + " " + getApplicationVersion());
}
