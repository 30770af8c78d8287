#pragma once

#include "app/MainComponent.h"
#include "app/VeltranoApplication.h"
#include "app/VeltranoMainWindow.h"

#include <memory>

/** The application of this product. Until its subsystems are in place its start-up records that it
    runs and opens the main window with the main component; it then waits to be asked to quit. */
class SolvaneApplication : public VeltranoApplication
{
public:
    SolvaneApplication();

    void startUp (const juce::String& commandLine) override;

private:
    // The main component goes before the window (reverse order of declaration), so the window,
    // which holds it through a safe pointer, deletes nothing.
    std::unique_ptr<VeltranoMainWindow> mainWindow;
    MainComponent mainComponent;
};
