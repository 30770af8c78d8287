#pragma once

#include "shell/ValueTreeWrapper.h"

#include <type_traits>

/**
    One property of a wrapper's tree: its identifier, its type and the value a new tree gets,
    declared once as a member of the wrapper. The wrapper's named getters and setters are one-line
    forwards to it, and its listener dispatches through it:

        class LampProperties : public ValueTreeWrapper
        {
        public:
            struct Ids { static inline const juce::Identifier treeType { "Lamp" }, lit { "lit" }, hue { "hue" }; };

            LampProperties() : ValueTreeWrapper (Ids::treeType) {}

            bool isLit() const                  { return lit.get(); }
            void setLit (bool shouldBeLit)      { lit.set (shouldBeLit, true); }     // heard here too
            void setHue (int newHue)            { hue.set (newHue, false); }         // others only

            std::function<void (bool)> onLitChanged;
            std::function<void (int)> onHueChanged;

            void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override
            {
                if (changed == tree)
                    lit.dispatch (property, onLitChanged) || hue.dispatch (property, onHueChanged);
            }

        protected:
            void initialiseNewTree() override   { lit.writeDefault (false); hue.writeDefault (false); }

        private:
            TreeProperty<bool> lit  { *this, Ids::lit, false };
            TreeProperty<int> hue   { *this, Ids::hue, 120 };
        };

    The identifiers stay in the wrapper's Ids (or in SharedIds), where other code finds them; the
    members are private, so that the named getters and setters remain the wrapper's interface.

    T is bool, int, juce::int64, float (stored as a double), juce::String, or an enumeration (stored
    as int; give it a fixed underlying type, so that any stored number is a value of it). Every call reads or writes the tree the owner wraps at that moment, through the owner's
    getValue and setValue, so ValueTreeWrapper's rules hold unchanged: who hears a set, forced
    notification, and a missing property (or an unbound owner) reading false, 0 or the empty text,
    not the default. Nothing is cached: the tree belongs to one thread at a time and may be changed
    by other wrappers of it.
*/
template <typename T>
class TreeProperty
{
public:
    TreeProperty (ValueTreeWrapper& ownerToUse, const juce::Identifier& idToUse, T defaultToUse = T())
        : owner (ownerToUse), identifier (idToUse), defaultValue (std::move (defaultToUse))
    {
    }

    const juce::Identifier& id() const noexcept     { return identifier; }
    const T& getDefault() const noexcept            { return defaultValue; }

    T get() const                                   { return owner.getValue<T> (identifier); }
    void set (const T& value, bool notifySelf)      { owner.setValue (value, identifier, notifySelf); }

    /** set with the owner's forced notification: heard by every listener even when unchanged. */
    void setForced (const T& value, bool notifySelf)
    {
        owner.forceNotification ([&] { set (value, notifySelf); });
    }

    /** Writes the default, for the owner's initialiseNewTree. */
    void writeDefault (bool notifySelf)             { set (defaultValue, notifySelf); }

    /** Flips a bool property; as ValueTreeWrapper::toggleBool, always heard, nothing when unbound. */
    void toggle (bool notifySelf) requires std::is_same_v<T, bool>
    {
        owner.toggleBool (identifier, notifySelf);
    }

    /** True when the owner's tree holds the property (of any kind). */
    bool isStored() const                           { return owner.getTree().hasProperty (identifier); }

    /** When `changed` is this property, calls the callback if set, with the current value (or with
        nothing, for a callback that takes no argument), and returns true. Chain the properties of
        one wrapper with ||: the chain stops at the match, so nothing of the wrapper is touched
        after its callback, which may have destroyed it. */
    template <typename Callback>
    bool dispatch (const juce::Identifier& changed, const Callback& callback) const
    {
        if (changed != identifier)
            return false;

        if (callback)
        {
            if constexpr (std::is_invocable_v<const Callback&, T>)
                callback (get());
            else
                callback();
        }

        return true;
    }

private:
    ValueTreeWrapper& owner;
    const juce::Identifier identifier;
    const T defaultValue;

    JUCE_DECLARE_NON_COPYABLE (TreeProperty)
};
