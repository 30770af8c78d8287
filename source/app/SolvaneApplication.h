#pragma once

#include "app/VeltranoApplication.h"

#include <memory>

class Comm;

/** The application of this product. Until its subsystems are in place its start-up records that it
    runs and starts the device link on its own (on the simulator when the command line holds
    "simulator"); it then waits to be asked to quit. */
class SolvaneApplication : public VeltranoApplication
{
public:
    SolvaneApplication();

    ~SolvaneApplication() override;

    void startUp (const juce::String& commandLine) override;
    void shutdown() override;

private:
    std::unique_ptr<Comm> link;
};
