#pragma once

#include "shell/TreeProperty.h"

#include <functional>

/**
    The root of the state that lives only while the program runs: the application version, the
    quit protocol and the window and system pulses. Never saved.

    The pulses (appSuspended, appResumed, minimisedButtonPressed, maximiseButtonPressed,
    systemRequestedQuit, windowMoved) are toggled triggers: listeners act on the notification, not
    on the value. A new tree holds them all true, because its defaults are made by toggling each once.

    Quit protocol: a quit request sets preferredQuitState to 1 and pulses systemRequestedQuit; a
    part that must finish first answers the pulse, on the same thread, by setting preferredQuitState
    to 0, and later releases the quit by setting quitState to 1.
*/
class RuntimeRootProperties : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType               { "RuntimeRoot" };
        static inline const juce::Identifier appVersion             { "appVersion" };
        static inline const juce::Identifier quitState              { "quitState" };
        static inline const juce::Identifier preferredQuitState     { "preferredQuitState" };
        static inline const juce::Identifier appSuspended           { "appSuspended" };
        static inline const juce::Identifier appResumed             { "appResumed" };
        static inline const juce::Identifier minimisedButtonPressed { "minimisedButtonPressed" };
        static inline const juce::Identifier maximiseButtonPressed  { "maximiseButtonPressed" };
        static inline const juce::Identifier systemRequestedQuit    { "systemRequestedQuit" };
        static inline const juce::Identifier windowMoved            { "windowMoved" };
    };

    enum QuitState : int
    {
        holdQuit = 0,
        quitNow  = 1
    };

    RuntimeRootProperties();

    int getQuitState() const                            { return quitState.get(); }
    int getPreferredQuitState() const                   { return preferredQuitState.get(); }

    // These write without notifying this wrapper.
    void setPreferredQuitState (int value)              { preferredQuitState.set (value, false); }
    void resetQuitState()                               { quitState.writeDefault (false); }
    void setAppVersion (const juce::String& version)    { appVersion.set (version, false); }

    // Each pulse is heard by every other listener of the tree, never by this wrapper.
    void toggleAppSuspended()                           { appSuspended.toggle (false); }
    void toggleAppResumed()                             { appResumed.toggle (false); }
    void toggleMinimisedButtonPressed()                 { minimisedButtonPressed.toggle (false); }
    void toggleMaximiseButtonPressed()                  { maximiseButtonPressed.toggle (false); }
    void toggleSystemRequestedQuit()                    { systemRequestedQuit.toggle (false); }
    void toggleWindowMoved()                            { windowMoved.toggle (false); }

    // Called only when set, on the thread that changed the tree.
    std::function<void()> onAppSuspended;
    std::function<void()> onAppResumed;
    std::function<void()> onMinimisedButtonPressed;
    std::function<void()> onMaximiseButtonPressed;
    std::function<void (QuitState)> onQuitStateChanged;
    std::function<void()> onSystemRequestedQuit;
    std::function<void()> onWindowMoved;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;

private:
    TreeProperty<juce::String> appVersion       { *this, Ids::appVersion, "0.0.0" };
    TreeProperty<QuitState> quitState           { *this, Ids::quitState, holdQuit };
    TreeProperty<int> preferredQuitState        { *this, Ids::preferredQuitState };
    TreeProperty<bool> appSuspended             { *this, Ids::appSuspended };
    TreeProperty<bool> appResumed               { *this, Ids::appResumed };
    TreeProperty<bool> minimisedButtonPressed   { *this, Ids::minimisedButtonPressed };
    TreeProperty<bool> maximiseButtonPressed    { *this, Ids::maximiseButtonPressed };
    TreeProperty<bool> systemRequestedQuit      { *this, Ids::systemRequestedQuit };
    TreeProperty<bool> windowMoved              { *this, Ids::windowMoved };
};
