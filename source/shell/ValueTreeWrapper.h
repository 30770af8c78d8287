#pragma once

#include <juce_data_structures/juce_data_structures.h>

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
    data are pulsed. A missing property, or an unbound wrapper, reads false, 0 or the empty text.

    Nothing here locks: a tree and its listeners belong to one thread at a time, and every listener
    runs synchronously on the thread that made the change.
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

    bool getBool (const juce::Identifier& id) const;
    int getInt (const juce::Identifier& id) const;
    juce::int64 getInt64 (const juce::Identifier& id) const;
    float getFloat (const juce::Identifier& id) const;
    juce::String getString (const juce::Identifier& id) const;
    juce::String getNameProperty() const;

    /** getInt's rules, on any tree. */
    static int getIntFromTree (const juce::Identifier& id, const juce::ValueTree& other);

    /** The first child whose "uuid" equals the uuid's 32 lower-case hexadecimal digits. */
    juce::ValueTree findChildByUuid (const juce::Uuid& uuid) const;

    //==============================================================================================
    // Writing. notifySelf false keeps this wrapper out of the change notification; every other
    // listener of the tree and of its ancestors hears it.

    void setBool (bool value, juce::Identifier id, bool notifySelf);
    void setInt (int value, juce::Identifier id, bool notifySelf);
    void setInt64 (juce::int64 value, juce::Identifier id, bool notifySelf);
    void setFloat (float value, juce::Identifier id, bool notifySelf);   // stored as a double
    void setString (juce::String value, juce::Identifier id, bool notifySelf);

    /** Flips a bool: the value always changes, so the toggle is always heard (a trigger). */
    void toggleBool (juce::Identifier id, bool notifySelf);

    /** setBool (true) with notifySelf false, on another tree. */
    void setTrueOnTree (juce::ValueTree other, juce::Identifier id);
    /** setString's rules, on another tree. */
    void setStringOnTree (juce::String value, juce::ValueTree other, juce::Identifier id, bool notifySelf);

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

protected:
    /** Writes the defaults of a tree that createNewTree has just made. */
    virtual void initialiseNewTree() {}

    /** Binds member wrappers to the children of an existing tree that attach has just bound. */
    virtual void treeAttached() {}

    juce::ValueTree tree;

private:
    void store (juce::ValueTree& target, const juce::Identifier& id, const juce::var& value,
                bool notifySelf, bool equalsPrevious, bool previousRead);

    const juce::Identifier type;
    bool onlyNotifyOnChange = true;

    JUCE_DECLARE_NON_COPYABLE (ValueTreeWrapper)
};
