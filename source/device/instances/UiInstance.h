#pragma once

#include "shell/PersistentRootProperties.h"
#include "shell/RuntimeRootProperties.h"

class ViewController;

/**
    The user-interface side of one device type: the views of that generation and the wrappers they
    share. The application's UI-instance factory makes one per type id; the device type registry
    initialises it when its device type is activated (after the device instance has made the type's
    two subtrees), and the application then asks it for its views.

    Headless on purpose: a subclass that registers views lives with the views; this base needs only
    the trees. Message thread only.
*/
class UiInstance
{
public:
    explicit UiInstance (const juce::Identifier& deviceTypeId);
    virtual ~UiInstance();

    /** Binds the two root wrappers (creating nothing), looks up the type's child of each root
        (never created here: the device instance made them), then runs attach. */
    void initialise (juce::ValueTree persistentRootTree, juce::ValueTree runtimeRootTree);

    /** Binds the instance's property wrappers to the device trees and installs its callbacks. */
    virtual void attach() = 0;

    /** "PowerOnView" while the type's welcome screen is active ("WelcomeScreenActive" of its
        "KiruAppProperties"), else "Slider". */
    virtual juce::String getInitialViewName();

    /** Registers every view factory of the device type with the main component's controller. */
    virtual void registerViews (ViewController& viewController) = 0;

    const juce::Identifier& getTypeId() const noexcept      { return typeId; }
    juce::ValueTree getPersistentTree() const               { return persistentTree; }
    juce::ValueTree getRuntimeTree() const                  { return runtimeTree; }

protected:
    const juce::Identifier typeId;
    PersistentRootProperties persistentRoot;
    RuntimeRootProperties runtimeRoot;
    juce::ValueTree persistentTree, runtimeTree;

private:
    JUCE_DECLARE_NON_COPYABLE (UiInstance)
};
