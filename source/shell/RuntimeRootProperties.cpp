#include "shell/RuntimeRootProperties.h"

namespace
{
    void callIfSet (const std::function<void()>& callback)
    {
        if (callback)
            callback();
    }
}

RuntimeRootProperties::RuntimeRootProperties()
    : ValueTreeWrapper (Ids::treeType)
{
}

int RuntimeRootProperties::getQuitState() const            { return getInt (Ids::quitState); }
int RuntimeRootProperties::getPreferredQuitState() const   { return getInt (Ids::preferredQuitState); }

void RuntimeRootProperties::setPreferredQuitState (int value)           { setInt (value, Ids::preferredQuitState, false); }
void RuntimeRootProperties::resetQuitState()                            { setInt (holdQuit, Ids::quitState, false); }
void RuntimeRootProperties::setAppVersion (const juce::String& version) { setString (version, Ids::appVersion, false); }

void RuntimeRootProperties::toggleAppSuspended()            { toggleBool (Ids::appSuspended, false); }
void RuntimeRootProperties::toggleAppResumed()              { toggleBool (Ids::appResumed, false); }
void RuntimeRootProperties::toggleMinimisedButtonPressed()  { toggleBool (Ids::minimisedButtonPressed, false); }
void RuntimeRootProperties::toggleMaximiseButtonPressed()   { toggleBool (Ids::maximiseButtonPressed, false); }
void RuntimeRootProperties::toggleSystemRequestedQuit()     { toggleBool (Ids::systemRequestedQuit, false); }
void RuntimeRootProperties::toggleWindowMoved()             { toggleBool (Ids::windowMoved, false); }

void RuntimeRootProperties::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == Ids::appSuspended)                 callIfSet (onAppSuspended);
    else if (property == Ids::appResumed)              callIfSet (onAppResumed);
    else if (property == Ids::minimisedButtonPressed)  callIfSet (onMinimisedButtonPressed);
    else if (property == Ids::maximiseButtonPressed)   callIfSet (onMaximiseButtonPressed);
    else if (property == Ids::systemRequestedQuit)     callIfSet (onSystemRequestedQuit);
    else if (property == Ids::windowMoved)             callIfSet (onWindowMoved);
    else if (property == Ids::quitState)
    {
        if (onQuitStateChanged)
            onQuitStateChanged (static_cast<QuitState> (getQuitState()));
    }
}

void RuntimeRootProperties::initialiseNewTree()
{
    setString ("0.0.0", Ids::appVersion, false);
    setInt (holdQuit, Ids::quitState, false);

    toggleAppSuspended();
    toggleAppResumed();
    toggleMinimisedButtonPressed();
    toggleMaximiseButtonPressed();
    toggleSystemRequestedQuit();
    toggleWindowMoved();
}
