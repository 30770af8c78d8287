#pragma once

#include "shell/RuntimeRootProperties.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The program's one top-level window; its only content is the main component.

    It keeps its bounds in the "GUI" child of the persistent root ("boundsX", "boundsY",
    "boundsWidth", "boundsHeight", screen pixels), so that the next start reopens it where it was:
    stored bounds wholly inside the screens' user areas are taken as they are; otherwise (first
    start, a display gone) the window opens centred and its bounds are stored. It turns minimise,
    maximise and move into pulses on the runtime root, and the close button into a quit request
    (the quit protocol decides; the window itself does not close).
*/
class VeltranoMainWindow : public juce::DocumentWindow
{
public:
    struct Ids
    {
        static inline const juce::Identifier guiTreeType  { "GUI" };
        static inline const juce::Identifier boundsX      { "boundsX" };
        static inline const juce::Identifier boundsY      { "boundsY" };
        static inline const juce::Identifier boundsWidth  { "boundsWidth" };
        static inline const juce::Identifier boundsHeight { "boundsHeight" };
    };

    /** The content is owned through a safe pointer: content destroyed first is not deleted again. */
    VeltranoMainWindow (const juce::String& name, juce::ValueTree persistentRootTree, juce::ValueTree runtimeRootTree,
                        juce::Component* content, int minWidth, int minHeight, int maxWidth, int maxHeight);
    ~VeltranoMainWindow() override;

    juce::ValueTree getGuiTree() const      { return guiTree; }

    /** What the close button asks for: the running application's systemRequestedQuit by default. */
    std::function<void()> onQuitRequested;

    /** The smallest rectangle holding the user areas of all displays. */
    static juce::Rectangle<int> getScreenArea();

    void resized() override;
    void moved() override;
    void parentSizeChanged() override;
    void closeButtonPressed() override;
    void minimiseButtonPressed() override;
    void maximiseButtonPressed() override;

private:
    void restoreBounds (juce::ValueTree persistentRootTree);
    void storeBounds();

    juce::ValueTree guiTree;
    RuntimeRootProperties runtimeRoot;
};
