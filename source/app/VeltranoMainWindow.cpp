/*
 * Opens a window around its content, brings back its last bounds and passes on what the user does
 * with it. The constructor ends with restoreBounds, which finds or makes guiTree; from then on
 * moved and resized write each change into that tree, so closing needs no save step. Both test
 * guiTree first, because the base class already calls them while the constructor is laying the
 * window out.
 */
#include "app/VeltranoMainWindow.h"

#include "shell/VeltLogger.h"
#include "ui/framework/ViewController.h"

VeltranoMainWindow::VeltranoMainWindow (const juce::String& name, juce::ValueTree persistentRootTree,
                                        juce::ValueTree runtimeRootTree, juce::Component* content,
                                        int minWidth, int minHeight, int maxWidth, int maxHeight)
    : juce::DocumentWindow (name,
                            juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons,
                            true)
{
    // Attached before anything can move the window, because moved sends a pulse through this root.
    runtimeRoot.attachOrCreate (runtimeRootTree);

    onQuitRequested = []
    {
        if (auto* application = juce::JUCEApplicationBase::getInstance())
            application->systemRequestedQuit();
    };

    // The true sizes the window to fit its content, and centreWithSize then starts from that size.
    setContentOwned (content, true);

    setResizable (true, false);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);

    // Comes last because it compares the stored size with the limits set above and falls back on
    // the size the window has by now.
    restoreBounds (persistentRootTree);
}

VeltranoMainWindow::~VeltranoMainWindow()
{
    setLookAndFeel (nullptr);
}

juce::Rectangle<int> VeltranoMainWindow::getScreenArea()
{
    juce::Rectangle<int> area;

    // Two displays of 1920 by 1040, at x 0 and x 1920, give one area of 3840 by 1040. The first
    // display replaces the empty rectangle.
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        area = area.isEmpty() ? display.userArea : area.getUnion (display.userArea);

    return area;
}

void VeltranoMainWindow::restoreBounds (juce::ValueTree persistentRootTree)
{
    auto found = persistentRootTree.getChildWithName (Ids::guiTreeType);

    if (found.isValid())
    {
        const juce::Rectangle<int> stored ((int) found.getProperty (Ids::boundsX, 0), (int) found.getProperty (Ids::boundsY, 0),
                                           (int) found.getProperty (Ids::boundsWidth, 0), (int) found.getProperty (Ids::boundsHeight, 0));
        const auto screen = getScreenArea();

        // Adopted before the bounds are judged, so that refused bounds are overwritten in the same
        // child and no second one is added.
        guiTree = found;

        // Bounds smaller than the window may be (a damaged file with sizes missing or 0) would
        // reopen a window too small to see or grab, start after start: they count as not fitting.
        const auto* limits = getConstrainer();
        const bool largeEnough = limits == nullptr || (stored.getWidth() >= limits->getMinimumWidth()
                                                       && stored.getHeight() >= limits->getMinimumHeight());

        // Right and bottom lie one past the last pixel, so equality still fits. On a screen 1920
        // wide starting at 0, x 1000 with width 900 ends at 1900 and is taken; with width 1000 it
        // ends at 2000 and is refused.
        if (largeEnough && stored.getX() >= screen.getX() && stored.getY() >= screen.getY()
             && stored.getRight() <= screen.getRight() && stored.getBottom() <= screen.getBottom())
        {
            setBounds (stored);
            return;
        }
    }
    else
    {
        // Without a valid persistent root the tree stands alone and still follows the window.
        guiTree = juce::ValueTree (Ids::guiTreeType);

        if (persistentRootTree.isValid())
            persistentRootTree.appendChild (guiTree, nullptr);
    }

    centreWithSize (getWidth(), getHeight());
    // Needed even after centring: a window that is already centred does not change, so moved and
    // resized would write nothing.
    storeBounds();
}

void VeltranoMainWindow::storeBounds()
{
    if (! guiTree.isValid())
        return;

    // The null undo manager keeps window bounds out of any undo history.
    guiTree.setProperty (Ids::boundsX, getX(), nullptr);
    guiTree.setProperty (Ids::boundsY, getY(), nullptr);
    guiTree.setProperty (Ids::boundsWidth, getWidth(), nullptr);
    guiTree.setProperty (Ids::boundsHeight, getHeight(), nullptr);
}

void VeltranoMainWindow::resized()
{
    if (guiTree.isValid())
    {
        guiTree.setProperty (Ids::boundsWidth, getWidth(), nullptr);
        guiTree.setProperty (Ids::boundsHeight, getHeight(), nullptr);
    }

    juce::DocumentWindow::resized();
}

void VeltranoMainWindow::moved()
{
    if (guiTree.isValid())
    {
        guiTree.setProperty (Ids::boundsX, getX(), nullptr);
        guiTree.setProperty (Ids::boundsY, getY(), nullptr);
    }

    juce::DocumentWindow::moved();
    runtimeRoot.toggleWindowMoved();
}

void VeltranoMainWindow::parentSizeChanged()
{
    juce::DocumentWindow::parentSizeChanged();

    // Stays false when no display is found; content that is not a ViewController is not told.
    bool hasKeyboardInset = false;

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        hasKeyboardInset = ! display->keyboardInsets.isEmpty();

    if (auto* controller = dynamic_cast<ViewController*> (getContentComponent()))
        controller->keyboardInsetsChanged (hasKeyboardInset);
}

void VeltranoMainWindow::closeButtonPressed()
{
    VeltLogger::log ("SolvaneApplication", "Close button pressed");

    // The function is public and may be emptied, and calling an empty std::function throws.
    if (onQuitRequested)
        onQuitRequested();
}

void VeltranoMainWindow::minimiseButtonPressed()
{
    runtimeRoot.toggleMinimisedButtonPressed();
    setMinimised (true);
}

void VeltranoMainWindow::maximiseButtonPressed()
{
    runtimeRoot.toggleMaximiseButtonPressed();
    setFullScreen (! isFullScreen());
}
