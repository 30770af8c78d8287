/*
 * Checks the property wrappers that let parts of the program talk through a shared tree. One
 * wrapper creates the tree, a second attaches to it and listens, and a change made through one
 * arrives as a callback on the other. Attaching comes before listening, and callbacks are
 * installed before the first change that is to be heard. The persistent root is checked only for
 * its type and for being empty.
 */
#include "shell/PersistentRootProperties.h"
#include "shell/RuntimeRootProperties.h"
#include "shell/UiProperties.h"

#include <gtest/gtest.h>

using Runtime = RuntimeRootProperties;

TEST (RuntimeRootProperties, NewTreeDefaults)
{
    Runtime runtime;
    runtime.attachOrCreate ({});

    EXPECT_EQ (runtime.getTree().getType().toString(), "RuntimeRoot");
    EXPECT_EQ (runtime.getString (Runtime::Ids::appVersion), "0.0.0");
    EXPECT_EQ (runtime.getQuitState(), 0);
    // Unlike the quit state, this property is absent from a new tree, so code that reads it has to
    // allow for that.
    EXPECT_FALSE (runtime.getTree().hasProperty (Runtime::Ids::preferredQuitState));

    // The starting value is only a base to flip from. A tree reports a property when its value
    // differs from the old one, so a pulse has to change the value, whichever way.
    for (const auto& trigger : { Runtime::Ids::appSuspended, Runtime::Ids::appResumed, Runtime::Ids::minimisedButtonPressed,
                                 Runtime::Ids::maximiseButtonPressed, Runtime::Ids::systemRequestedQuit, Runtime::Ids::windowMoved })
    {
        SCOPED_TRACE (trigger.toString());
        EXPECT_TRUE (runtime.getBool (trigger));
    }
}

TEST (RuntimeRootProperties, PulsesReachOtherWrappersButNotTheSender)
{
    Runtime sender, receiver;
    sender.attachOrCreate ({});
    sender.setListening (true);
    // Both wrappers now refer to the same tree data; nothing is copied between them.
    receiver.attachExisting (sender.getTree());
    receiver.setListening (true);

    juce::StringArray heardBySender, heardByReceiver;
    // The callbacks keep a reference to the list, so the list has to live as long as they can
    // fire.
    const auto install = [] (Runtime& wrapper, juce::StringArray& heard)
    {
        wrapper.onAppSuspended           = [&heard] { heard.add ("suspended"); };
        wrapper.onAppResumed             = [&heard] { heard.add ("resumed"); };
        wrapper.onMinimisedButtonPressed = [&heard] { heard.add ("minimised"); };
        wrapper.onMaximiseButtonPressed  = [&heard] { heard.add ("maximised"); };
        wrapper.onSystemRequestedQuit    = [&heard] { heard.add ("quit"); };
        wrapper.onWindowMoved            = [&heard] { heard.add ("moved"); };
        wrapper.onQuitStateChanged       = [&heard] (Runtime::QuitState state) { heard.add ("quitState " + juce::String ((int) state)); };
    };
    install (sender, heardBySender);
    install (receiver, heardByReceiver);

    sender.toggleAppSuspended();
    sender.toggleAppResumed();
    sender.toggleMinimisedButtonPressed();
    sender.toggleMaximiseButtonPressed();
    sender.toggleSystemRequestedQuit();
    sender.toggleWindowMoved();
    // Gives the reset below something to change, since going from 0 to 0 would be silent. Each
    // side hears only the other's write: the sender gets quitState 1, the receiver quitState 0.
    receiver.setInt (1, Runtime::Ids::quitState, false);
    sender.resetQuitState();

    EXPECT_EQ (heardByReceiver.joinIntoString (","), "suspended,resumed,minimised,maximised,quit,moved,quitState 0");
    EXPECT_EQ (heardBySender.joinIntoString (","), "quitState 1");
}

TEST (UiProperties, DefaultsAndCallbacks)
{
    UiProperties ui, listener;
    ui.attachOrCreate ({});
    listener.attachExisting (ui.getTree());
    listener.setListening (true);

    EXPECT_TRUE (ui.getBool (UiProperties::Ids::bluetoothButtonClicked));
    EXPECT_EQ (ui.getString (UiProperties::Ids::searchText), "");
    // Asks for the property itself, because an empty text alone would not show that it had been
    // created.
    EXPECT_TRUE (ui.getTree().hasProperty (UiProperties::Ids::filterText));

    juce::StringArray heard;
    listener.onSearchTextChanged = [&] (const juce::String& text) { heard.add ("search " + text); };
    listener.onFilterTextChanged = [&] (const juce::String& text) { heard.add ("filter " + text); };
    listener.onBluetoothButtonClicked = [&] { heard.add ("bluetooth"); };

    // The tree is written through ui, which does not listen; everything in the list below arrives
    // through the second wrapper.
    ui.setSearchText ("drums", false);
    ui.setFilterText ("Lead", false);
    ui.pulseBluetoothButtonClicked (false);
    ui.pulseBluetoothButtonClicked (false);     // back to its first value: heard again

    EXPECT_EQ (heard.joinIntoString (","), "search drums,filter Lead,bluetooth,bluetooth");
    EXPECT_EQ (listener.getFilterText(), "Lead");
    EXPECT_EQ (listener.getSearchText(), "drums");
}

TEST (PersistentRootProperties, HasItsTypeAndNothingElse)
{
    PersistentRootProperties root;
    root.attachOrCreate ({});
    EXPECT_EQ (root.getTree().getType().toString(), "PersistentRoot");
    EXPECT_EQ (root.getTree().getNumProperties(), 0);
    EXPECT_EQ (root.getTree().getNumChildren(), 0);
}
