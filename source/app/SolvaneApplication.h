#pragma once

#include "app/MainComponent.h"
#include "app/VeltranoApplication.h"
#include "app/VeltranoMainWindow.h"

#include <memory>

class Comm;

/** The application of this product. Until its subsystems are in place its start-up records that it
    runs, opens the main window with the main component and starts the device link on its own (on
    the simulator when the command line holds "simulator"); it then waits to be asked to quit. */
class SolvaneApplication : public VeltranoApplication
{
public:
    SolvaneApplication();

    ~SolvaneApplication() override;

    void startUp (const juce::String& commandLine) override;
    void shutdown() override;

    /** The main window's size limits: from a phone held upright to a tablet held upright. */
    static constexpr int minimumWindowWidth = 375;
    static constexpr int minimumWindowHeight = 667;
    static constexpr int maximumWindowWidth = 1024;
    static constexpr int maximumWindowHeight = 1366;

private:
    std::unique_ptr<Comm> link;

    // The main component goes before the window (reverse order of declaration), so the window,
    // which holds it through a safe pointer, deletes nothing.
    std::unique_ptr<VeltranoMainWindow> mainWindow;
    MainComponent mainComponent;
};
