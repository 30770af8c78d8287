#pragma once

#include "shell/Ticker.h"
#include "shell/UiProperties.h"
#include "comm/state/CommProperties.h"
#include "ui/framework/ViewController.h"
#include "ui/perform/KiruSplashScreen.h"

#include <juce_opengl/juce_opengl.h>

/**
    The root of all views: the program's one view controller. It draws through OpenGL where the
    machine allows it, shows the start-up splash for five seconds, lays its views out inside the
    display's on-screen-keyboard insets, and winds the view stack back to its bottom view when the
    device is lost while the progress overlay shows (unless a firmware update is running).

    OpenGL is not used when SOLVANE_NO_OPENGL is "1", on processors known to draw wrongly with it,
    or when the context cannot be created or never draws: the software renderer draws instead.
*/
class MainComponent : public ViewController
{
public:
    MainComponent();
    ~MainComponent() override;

    /** The active device type's trees: its child of the persistent root and of the runtime root. */
    void attachTrees (juce::ValueTree persistentTypeTree, juce::ValueTree runtimeTypeTree);

    void resized() override;
    void paint (juce::Graphics& g) override;

    /** The splash while it exists. */
    KiruSplashScreen* getSplashScreen() const noexcept  { return splash.getComponent(); }

    /** Whether drawing goes through the OpenGL context now. */
    bool isUsingOpenGL() const noexcept                 { return openGLContext.isAttached(); }
    /** Whether OpenGL was tried at all (not switched off by the environment or the processor). */
    bool isOpenGLWanted() const noexcept                { return openGLWanted; }

    /** Whether OpenGL may be tried, given the SOLVANE_NO_OPENGL setting and the processor model. */
    static bool isOpenGLAllowed (const juce::String& noOpenGLSetting, const juce::String& processorModel);

    /** Replaces the timer of the OpenGL check by a manual tick source and returns it (tests). */
    ManualTickSource& useManualTicks()                  { return openGLCheck.useManualSource(); }

    /** What the connection-status callback does on the message thread (public for tests). */
    void handleConnectionStatus (ConnectionStatus status);

    static constexpr double splashSeconds = 5.0;

    /** The size it is made with, before a window or a display lays it out. */
    static constexpr int initialWidth = 975;
    static constexpr int initialHeight = 665;

protected:
    /** Whether the firmware update service's thread runs; tests replace it. */
    virtual bool isFirmwareUpdateRunning() const;

private:
    void attachOpenGL();
    /** Looks, once the component is on screen, whether the context has drawn a frame. */
    void checkOpenGL();
    void logOpenGLInformation();

    CommProperties commProperties;
    UiProperties uiProperties;
    juce::OpenGLContext openGLContext;
    juce::Component::SafePointer<KiruSplashScreen> splash;
    bool openGLWanted = false;
    int openGLChecksLeft = 0;
    std::atomic<bool> openGLDrew { false };
    Ticker openGLCheck { [this] { checkOpenGL(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainComponent)
};
