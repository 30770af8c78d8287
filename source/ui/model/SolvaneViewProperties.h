#pragma once

#include "shell/TreeProperty.h"
#include "shell/SharedIds.h"
#include "device/KiruMode.h"

#include <functional>

/**
    The view descriptor: the small tree of type "SolvaneViewProperties" with which every screen and
    dialog is opened. It names the registered view, says how it comes in and goes out, whether the
    view below stays visible, whether the navigation restarts the stack, and carries the few
    parameters some views need.

    NavigateOut, NavigateOutFromCancel and Transition are stored as texts of two fixed lists; the
    getters give their index in the list, 0 for a missing text or one not in it (compared exactly).

    NavigateOut: 0 "goBackOnce", 1 "goBackTwice", 2 "dontGoBack".
    Transition: 0 "noTransition", 1 "easeLeft", 2 "easeRight", 3 "easeBottom", 4 "fade".
*/
class SolvaneViewProperties : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType               { "SolvaneViewProperties" };
        static inline const juce::Identifier ViewName               { "ViewName" };
        static inline const juce::Identifier NavigateOut            { "NavigateOut" };
        static inline const juce::Identifier NavigateOutFromCancel  { "NavigateOutFromCancel" };
        static inline const juce::Identifier Transition             { "Transition" };
        static inline const juce::Identifier Transparent            { "Transparent" };
        static inline const juce::Identifier Home                   { "Home" };
        static inline const juce::Identifier Uuid                   { "Uuid" };
        static inline const juce::Identifier referenceType          { "referenceType" };
        static inline const juce::Identifier Mode                   { "Mode" };
        static inline const juce::Identifier& name                  = SharedIds::name;
    };

    enum NavigateOutIndex { goBackOnce = 0, goBackTwice = 1, dontGoBack = 2 };
    enum TransitionIndex  { noTransition = 0, easeLeft = 1, easeRight = 2, easeBottom = 3, fade = 4 };

    static const juce::StringArray& getNavigateOutValues();
    static const juce::StringArray& getTransitionValues();

    /** Unbound; bind it later (attach without creating) to the tree the view is given. */
    SolvaneViewProperties();
    /** Binds to an existing descriptor (or its descriptor child); creates nothing. */
    explicit SolvaneViewProperties (juce::ValueTree descriptor);
    /** A new descriptor with this view name and the defaults. */
    explicit SolvaneViewProperties (const juce::String& viewName);
    SolvaneViewProperties (const juce::String& viewName, int transitionIndex);
    /** The dialog form: Transition "easeBottom" and Transparent as given. */
    SolvaneViewProperties (const juce::String& viewName, bool transparent);
    /** Transition from the list at the index, Transparent as given. */
    SolvaneViewProperties (const juce::String& viewName, int transitionIndex, bool transparent);

    juce::String getViewName() const                { return viewName.get(); }
    int getNavigateOut() const;
    int getNavigateOutFromCancel() const;
    int getTransition() const;
    bool getTransparent() const                     { return transparent.get(); }
    bool getHome() const                            { return home.get(); }
    juce::Uuid getUuid() const                      { return juce::Uuid (uuid.get()); }
    KiruMode::ModeId getMode() const                { return KiruMode::fromName (mode.get()); }
    bool isPresetReference() const                  { return referenceType.get() == "PresetEntry"; }
    bool isSongReference() const                    { return referenceType.get() == "SongEntry"; }
    /** The name of the item the view is about, as its opener saw it (the delete dialog asks with it). */
    juce::String getItemName() const                { return itemName.get(); }

    // Every setter notifies this wrapper too; an index outside the list writes the list's first text.
    void setViewName (const juce::String& name)     { viewName.set (name, true); }
    void setTransition (int index);
    void setNavigateOut (int index);
    void setNavigateOutFromCancel (int index);
    void setTransparent (bool isTransparent)        { transparent.set (isTransparent, true); }
    void setHome (bool isHome)                      { home.set (isHome, true); }
    /** Stored as its 32 lower-case hexadecimal digits. */
    void setUuid (const juce::Uuid& itemUuid)       { uuid.set (itemUuid.toString(), true); }
    /** Stored as the mode's name (KiruMode::getName). */
    void setMode (KiruMode::ModeId modeId)          { mode.set (KiruMode::getName (modeId), true); }
    void setItemName (const juce::String& text)     { itemName.set (text, true); }
    /** Set straight on the tree; heard only when it changes; nothing on an unbound wrapper. */
    void setReferenceType (const juce::String& type);

    // Called only when set, with the key read through its getter. referenceType and name have none.
    std::function<void (const juce::String&)> onViewNameChanged;
    std::function<void (int)> onNavigateOutChanged;
    std::function<void (int)> onNavigateOutFromCancelChanged;
    std::function<void (int)> onTransitionChanged;
    std::function<void (bool)> onTransparentChanged;
    std::function<void (bool)> onHomeChanged;
    std::function<void (juce::Uuid)> onUuidChanged;
    std::function<void (KiruMode::ModeId)> onModeChanged;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;

private:
    TreeProperty<juce::String> viewName                 { *this, Ids::ViewName };
    TreeProperty<juce::String> navigateOut              { *this, Ids::NavigateOut, getNavigateOutValues()[goBackOnce] };
    TreeProperty<juce::String> navigateOutFromCancel    { *this, Ids::NavigateOutFromCancel };
    TreeProperty<juce::String> transition               { *this, Ids::Transition, getTransitionValues()[easeLeft] };
    TreeProperty<bool> transparent                      { *this, Ids::Transparent, false };
    TreeProperty<bool> home                             { *this, Ids::Home, false };
    TreeProperty<juce::String> uuid                     { *this, Ids::Uuid };
    TreeProperty<juce::String> referenceType            { *this, Ids::referenceType };
    TreeProperty<juce::String> mode                     { *this, Ids::Mode };
    TreeProperty<juce::String> itemName                 { *this, Ids::name };
};

/** A new, parentless descriptor holding the defaults, with ViewName set. */
juce::ValueTree makeViewPropertiesTree (const juce::String& viewName);

/** Index of the text in the NavigateOut values; 0 when it is missing or not in the list. */
int navigateOutIndexOf (const juce::String& text);
/** Index of the text in the Transition values; 0 when it is missing or not in the list. */
int transitionIndexOf (const juce::String& text);
