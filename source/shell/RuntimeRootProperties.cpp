/*
 * Turns property changes into callbacks and gives a new tree its defaults. The defaults are
 * written without notifying this wrapper, so filling a tree calls none of its own callbacks.
 */
#include "shell/RuntimeRootProperties.h"

RuntimeRootProperties::RuntimeRootProperties()
    : ValueTreeWrapper (Ids::treeType)
{
}

void RuntimeRootProperties::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // The chain ends at the first dispatch that returns true. appVersion and preferredQuitState
    // have no callback, so they are not in it.
    appSuspended.dispatch (property, onAppSuspended)
        || appResumed.dispatch (property, onAppResumed)
        || minimisedButtonPressed.dispatch (property, onMinimisedButtonPressed)
        || maximiseButtonPressed.dispatch (property, onMaximiseButtonPressed)
        || systemRequestedQuit.dispatch (property, onSystemRequestedQuit)
        || windowMoved.dispatch (property, onWindowMoved)
        || quitState.dispatch (property, onQuitStateChanged);
}

void RuntimeRootProperties::initialiseNewTree()
{
    appVersion.writeDefault (false);
    quitState.writeDefault (false);

    toggleAppSuspended();
    toggleAppResumed();
    toggleMinimisedButtonPressed();
    toggleMaximiseButtonPressed();
    toggleSystemRequestedQuit();
    toggleWindowMoved();
}
