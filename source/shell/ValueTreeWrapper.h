#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <type_traits>

/**
    The base of every model object: a thin typed front over one shared juce::ValueTree of a fixed
    type.

    The tree holds the data; any number of wrappers may wrap the same tree, and a wrapper hears
    changes only once it listens (setListening, or its owner's own registration right after binding).
    Because the registration belongs to the `tree` member, it follows the member when the wrapper is
    bound to another tree, and the class library then calls valueTreeRedirected.

    Setters take a last argument saying whether the wrapper itself hears the change. With
    onlyNotifyOnChange cleared for one call (see forceNotification), setting an unchanged value
    still notifies every listener, this wrapper included; that is how trigger properties that carry
    data are pulsed. setForced is that forced write for a request property that must be heard
    exactly once (see there). A missing property, or an unbound wrapper, reads false, 0 or the
    empty text.

    Nothing here locks: a tree and its listeners belong to one thread at a time, and every listener
    runs synchronously on the thread that made the change.

    A subclass declares each of its properties once, as a TreeProperty member (shell/TreeProperty.h,
    which shows the whole pattern), and forwards its named getters and setters to it.
*/
class ValueTreeWrapper : public juce::ValueTree::Listener
{
public:
    explicit ValueTreeWrapper (const juce::Identifier& treeType);
    ~ValueTreeWrapper() override;

    //==============================================================================================
    // Binding

    /** Binds to `treeToBind` when it has this wrapper's type, else to its first child of the type.
        With no match and createIfMissing, a new tree holding this wrapper's defaults is appended
        as the last child (so the parent hears one child-added notification and none of the
        defaults); without it the wrapper keeps whatever it had. An invalid `treeToBind` with
        createIfMissing gives a new parentless tree. treeAttached runs only when an existing tree
        was bound; initialiseNewTree only when one was made. */
    void attach (juce::ValueTree treeToBind, bool createIfMissing);
    void attachExisting (juce::ValueTree treeToBind)    { attach (std::move (treeToBind), false); }
    void attachOrCreate (juce::ValueTree treeToBind)    { attach (std::move (treeToBind), true); }

    /** Replaces the wrapped tree by a new, empty, parentless tree of this type, then writes the
        defaults through initialiseNewTree. */
    void createNewTree();

    /** Adds (a second add is ignored) or removes this wrapper as a listener of its own tree. */
    void setListening (bool shouldListen);

    juce::ValueTree getTree() const                     { return tree; }
    const juce::Identifier& getType() const noexcept    { return type; }
    bool isBound() const noexcept                       { return tree.isValid(); }

    /** The wrapped tree's first child of `childType`; a new empty one is appended when missing. */
    juce::ValueTree getOrCreateChild (const juce::Identifier& childType);

    //==============================================================================================
    // Reading: a missing property or an unbound wrapper gives false, 0 or the empty text. A value
    // stored with another kind is converted by juce::var (a loaded XML file holds only text).

    bool getBool (const juce::Identifier& id) const                     { return getValue<bool> (id); }
    int getInt (const juce::Identifier& id) const                       { return getValue<int> (id); }
    juce::int64 getInt64 (const juce::Identifier& id) const             { return getValue<juce::int64> (id); }
    float getFloat (const juce::Identifier& id) const                   { return getValue<float> (id); }
    juce::String getString (const juce::Identifier& id) const           { return getValue<juce::String> (id); }
    juce::String getNameProperty() const;

    /** The typed read behind the getters, for bool, int, juce::int64, float, juce::String, and
        enumerations (stored as int). */
    template <typename T>
    T getValue (const juce::Identifier& id) const                       { return readValue<T> (tree, id); }

    /** getValue's rules, on any tree. */
    template <typename T>
    static T readValue (const juce::ValueTree& source, const juce::Identifier& id)
    {
        if constexpr (std::is_enum_v<T>)
            return static_cast<T> (readValue<int> (source, id));
        else if constexpr (std::is_same_v<T, bool>)
            return static_cast<bool> (source.getProperty (id, false));
        else if constexpr (std::is_same_v<T, int>)
            return static_cast<int> (source.getProperty (id, 0));
        else if constexpr (std::is_same_v<T, juce::int64>)
            return static_cast<juce::int64> (source.getProperty (id, static_cast<juce::int64> (0)));
        else if constexpr (std::is_same_v<T, float>)
            return static_cast<float> (static_cast<double> (source.getProperty (id, 0.0)));
        else
        {
            static_assert (std::is_same_v<T, juce::String>, "a tree property is bool, int, int64, float, text or an enumeration");
            return source.getProperty (id, juce::String()).toString();
        }
    }

    /** getInt's rules, on any tree. */
    static int getIntFromTree (const juce::Identifier& id, const juce::ValueTree& other)   { return readValue<int> (other, id); }

    /** The first child whose "uuid" equals the uuid's 32 lower-case hexadecimal digits. */
    juce::ValueTree findChildByUuid (const juce::Uuid& uuid) const;

    //==============================================================================================
    // Writing. notifySelf false keeps this wrapper out of the change notification; every other
    // listener of the tree and of its ancestors hears it.

    void setBool (bool value, juce::Identifier id, bool notifySelf)                 { setValue (value, id, notifySelf); }
    void setInt (int value, juce::Identifier id, bool notifySelf)                   { setValue (value, id, notifySelf); }
    void setInt64 (juce::int64 value, juce::Identifier id, bool notifySelf)         { setValue (value, id, notifySelf); }
    void setFloat (float value, juce::Identifier id, bool notifySelf)               { setValue (value, id, notifySelf); }   // stored as a double
    void setString (juce::String value, juce::Identifier id, bool notifySelf)       { setValue (value, id, notifySelf); }

    /** The typed write behind the setters; the types of getValue. */
    template <typename T>
    void setValue (const T& value, const juce::Identifier& id, bool notifySelf)     { setValueOnTree (value, tree, id, notifySelf); }

    /** setValue's rules, on another tree (notifySelf names this wrapper as a listener of that tree). */
    template <typename T>
    void setValueOnTree (const T& value, juce::ValueTree target, const juce::Identifier& id, bool notifySelf)
    {
        // A forced set of an unchanged value is sent by hand: the tree itself stays silent then.
        const bool forcedUnchanged = ! onlyNotifyOnChange && readValue<T> (target, id) == value;

        store (target, id, storedForm (value), notifySelf, forcedUnchanged);
    }

    /** The value as the tree stores it: an enumeration as int, a float as a double. */
    template <typename T>
    static juce::var storedForm (const T& value)
    {
        if constexpr (std::is_enum_v<T>)
            return static_cast<int> (value);
        else if constexpr (std::is_same_v<T, float>)
            return static_cast<double> (value);
        else
            return value;
    }

    /** Flips a bool: the value always changes, so the toggle is always heard (a trigger). */
    void toggleBool (juce::Identifier id, bool notifySelf);

    /** setBool (true) with notifySelf false, on another tree. */
    void setTrueOnTree (juce::ValueTree other, juce::Identifier id)     { setValueOnTree (true, other, id, false); }
    /** setString's rules, on another tree. */
    void setStringOnTree (juce::String value, juce::ValueTree other, juce::Identifier id, bool notifySelf)
    {
        setValueOnTree (value, other, id, notifySelf);
    }

    //==============================================================================================
    // Forced notification

    bool getOnlyNotifyOnChange() const noexcept         { return onlyNotifyOnChange; }
    void setOnlyNotifyOnChange (bool shouldOnlyNotifyOnChange) noexcept { onlyNotifyOnChange = shouldOnlyNotifyOnChange; }

    /** Runs exactly one set with onlyNotifyOnChange cleared, restoring it afterwards (also when the
        set throws), so that an unchanged value is heard by every listener. */
    template <typename SetFunction>
    void forceNotification (SetFunction&& set)
    {
        struct Restore
        {
            ValueTreeWrapper& owner;
            const bool saved;
            ~Restore() { owner.onlyNotifyOnChange = saved; }
        } restore { *this, onlyNotifyOnChange };

        onlyNotifyOnChange = false;
        set();
    }

    /** The forced write of a request property: every listener of the tree and of its ancestors
        hears it exactly once, this wrapper only with notifySelf, whether the property was missing,
        held another kind, or already held the value. A missing or differing value is a plain
        change (forcing it as well would announce it twice); the very value the tree holds is
        announced inside forceNotification, which reaches this wrapper too, as its own echo
        (isForcedEcho) when notifySelf is false. */
    template <typename T>
    void setForced (const juce::Identifier& id, const T& value, bool notifySelf)
    {
        if (tree.hasProperty (id) && tree.getProperty (id).equalsWithSameType (storedForm (value)))
            forceNotification ([&] { setValue (value, id, notifySelf); });
        else
            setValue (value, id, notifySelf);
    }

protected:
    /** Writes the defaults of a tree that createNewTree has just made. */
    virtual void initialiseNewTree() {}

    /** Binds member wrappers to the children of an existing tree that attach has just bound. */
    virtual void treeAttached() {}

    /** True while this wrapper, writing with notifySelf false, announces by hand a forced value
        that the tree already held: the notification is this wrapper's own echo, which a wrapper
        that dispatches its notifications leaves unheard. */
    bool isForcedEcho (const juce::Identifier& property) const noexcept    { return ! forcedEcho.isNull() && property == forcedEcho; }

    juce::ValueTree tree;

private:
    void store (juce::ValueTree& target, const juce::Identifier& id, const juce::var& value,
                bool notifySelf, bool forcedUnchanged);

    const juce::Identifier type;
    bool onlyNotifyOnChange = true;
    juce::Identifier forcedEcho;        // the property whose unchanged value a set is announcing unasked

    JUCE_DECLARE_NON_COPYABLE (ValueTreeWrapper)
};
