#include "app/MainComponent.h"

#include "shell/ValueTreeHelpers.h"
#include "shell/VeltLogger.h"
#include "firmware/service/FirmwareUpdaterService.h"
#include "ui/framework/ViewNames.h"
#include "ui/perform/KiruSplashScreen.h"

#include <mutex>

namespace
{
    // Processors whose drivers draw this program wrongly through OpenGL.
    const juce::StringArray processorsWithoutOpenGL { "Apple M1" };

    // How long a new context may take to draw its first frame before the software renderer takes over.
    constexpr int openGLCheckDelayMs = 4000;
    constexpr int openGLCheckAttempts = 5;
}

MainComponent::MainComponent()
{
    openGLContext.setComponentPaintingEnabled (true);
    attachOpenGL();

    setOpaque (true);
    setSize (initialWidth, initialHeight);

    // The splash first opens as a window of its own, which needs a display to centre on.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        VeltLogger::log ("MainComponent", "No display: no splash screen");
        return;
    }

    auto* splashScreen = new KiruSplashScreen();   // deletes itself when its time is up
    splash = splashScreen;
    addAndMakeVisible (splashScreen);
    splashScreen->deleteAfterDelay (juce::RelativeTime::seconds (splashSeconds), true);
}

MainComponent::~MainComponent()
{
    openGLCheck.stop();

    if (auto* splashScreen = splash.getComponent())
        delete splashScreen;

    splash = nullptr;
    openGLContext.detach();
}

bool MainComponent::isOpenGLAllowed (const juce::String& noOpenGLSetting, const juce::String& processorModel)
{
    return noOpenGLSetting != "1" && ! processorsWithoutOpenGL.contains (processorModel);
}

void MainComponent::attachOpenGL()
{
    const auto noOpenGLSetting = juce::SystemStats::getEnvironmentVariable ("SOLVANE_NO_OPENGL", {});

    if (! isOpenGLAllowed (noOpenGLSetting, juce::SystemStats::getCpuModel()))
    {
        VeltLogger::log ("MainComponent", noOpenGLSetting == "1" ? "OpenGL switched off (SOLVANE_NO_OPENGL=1): drawing with the software renderer"
                                                                 : "No OpenGL on this processor: drawing with the software renderer");
        return;
    }

    openGLWanted = true;
    openGLContext.attachTo (*this);
    openGLChecksLeft = openGLCheckAttempts;
    openGLCheck.start (openGLCheckDelayMs);
}

void MainComponent::checkOpenGL()
{
    if (openGLDrew.load() || openGLContext.getTargetComponent() == nullptr)
    {
        openGLCheck.stop();
        return;
    }

    // The context is made once the component is on screen; until then there is nothing to judge.
    if (! isShowing())
    {
        if (--openGLChecksLeft <= 0)
            openGLCheck.stop();

        return;
    }

    openGLCheck.stop();

    // A context that failed to be made, or that never drew a frame, would leave the window blank.
    VeltLogger::log ("MainComponent", juce::String ("OpenGL ") + (openGLContext.isAttached() ? "never drew" : "context could not be created")
                                          + ": drawing with the software renderer");
    openGLContext.detach();
    repaint();
}

void MainComponent::paint (juce::Graphics& g)
{
    // The component is opaque: whatever no view covers (before the first view, during a slide)
    // must not show stale pixels.
    g.fillAll (juce::Colours::black);

    if (! openGLContext.isAttached() || juce::OpenGLContext::getCurrentContext() != &openGLContext)
        return;

    openGLDrew = true;

    static std::once_flag informationLogged;
    std::call_once (informationLogged, [this]
    {
        openGLContext.executeOnGLThread ([this] (juce::OpenGLContext&) { logOpenGLInformation(); }, false);
    });
}

void MainComponent::logOpenGLInformation()
{
    using namespace juce::gl;

    const auto text = [] (GLenum name)
    {
        const auto* value = reinterpret_cast<const char*> (glGetString (name));
        return juce::String (value != nullptr ? value : "");
    };

    GLint major = 0, minor = 0;
    glGetIntegerv (GL_MAJOR_VERSION, &major);
    glGetIntegerv (GL_MINOR_VERSION, &minor);

    const juce::String rule ("---------------------------");
    const juce::String crlf ("\r\n");
    juce::Logger::writeToLog (rule + crlf
                              + "=== OpenGL/GPU Information ===" + crlf
                              + "Vendor: " + text (GL_VENDOR) + crlf
                              + "Renderer: " + text (GL_RENDERER) + crlf
                              + "OpenGL Version: " + text (GL_VERSION) + crlf
                              + "OpenGL Major: " + juce::String (major) + crlf
                              + "OpenGL Minor: " + juce::String (minor) + crlf
                              + "OpenGL Shading Language Version: " + text (GL_SHADING_LANGUAGE_VERSION) + crlf
                              + rule + crlf);
}

//==================================================================================================
void MainComponent::attachTrees (juce::ValueTree persistentTypeTree, juce::ValueTree runtimeTypeTree)
{
    setTrees (persistentTypeTree, runtimeTypeTree);

    commProperties.setListening (false);
    commProperties.attachExisting (runtimeTypeTree);

    juce::WeakReference<MainComponent> weakThis (this);
    commProperties.onConnectedStatus = [weakThis] (ConnectionStatus status)
    {
        runOnMessageThread ([weakThis, status]
        {
            if (auto* main = weakThis.get())
                main->handleConnectionStatus (status);
        });
    };
    commProperties.setListening (true);

    uiProperties.setListening (false);
    uiProperties.attachOrCreate (runtimeTypeTree);
    uiProperties.onBluetoothButtonClicked = [] {};
    uiProperties.setListening (true);
}

bool MainComponent::isFirmwareUpdateRunning() const
{
    return FirmwareUpdaterService::isUpdateThreadRunning();
}

void MainComponent::handleConnectionStatus (ConnectionStatus status)
{
    if (status == ConnectionStatus::connected || isFirmwareUpdateRunning())
        return;

    // An overlay that a view opened for its own work goes when that work ends, as it does on a lost
    // link too (a cut send says so over the page it was sent from): only one no view answers for
    // winds the stack back.
    if (auto* top = getCurrentView(); top != nullptr && top->getViewProperties().getViewName() == ViewNames::progressDialog
                                       && openerOf (top) == nullptr)
        goBackLevels (getNumViews() - 1);
}

void MainComponent::resized()
{
    const auto area = getBoundsInsideInsets (*this, &juce::Displays::Display::keyboardInsets);

    for (auto& view : viewStack)
        view->setBounds (area);

    if (auto* splashScreen = splash.getComponent())
        splashScreen->setBounds (getLocalBounds());
}
