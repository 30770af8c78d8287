#pragma once

#include "app/VeltranoApplication.h"

/** The application of this product. Until its subsystems are in place its start-up only records
    that it runs; it then waits to be asked to quit. */
class SolvaneApplication : public VeltranoApplication
{
public:
    SolvaneApplication();

    void startUp (const juce::String& commandLine) override;
};
