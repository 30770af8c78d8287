/*
 * Binds a wrapper to a shared property tree and carries out its untyped writes. attach picks or
 * makes the tree and then calls the subclass hook that fits. The typed setters in the header all
 * end in store, which decides who hears the change. Writes here pass no undo manager.
 */
#include "shell/ValueTreeWrapper.h"

#include "shell/SharedIds.h"

ValueTreeWrapper::ValueTreeWrapper (const juce::Identifier& treeType)
    : type (treeType)
{
}

ValueTreeWrapper::~ValueTreeWrapper() = default;

//==================================================================================================
void ValueTreeWrapper::attach (juce::ValueTree treeToBind, bool createIfMissing)
{
    if (treeToBind.isValid())
    {
        if (treeToBind.hasType (type))
        {
            tree = treeToBind;
            treeAttached();
            return;
        }

        // Only direct children are searched, not deeper descendants.
        if (auto child = treeToBind.getChildWithName (type); child.isValid())
        {
            tree = child;
            treeAttached();
            return;
        }

        if (createIfMissing)
        {
            createNewTree();
            treeToBind.appendChild (tree, nullptr);
        }

        return;
    }

    if (createIfMissing)
        createNewTree();
}

void ValueTreeWrapper::createNewTree()
{
    // The member now refers to a new tree; the earlier one lives on for whoever else holds it.
    // This must come before initialiseNewTree, which writes its defaults into `tree`.
    tree = juce::ValueTree (type);
    initialiseNewTree();
}

void ValueTreeWrapper::setListening (bool shouldListen)
{
    if (shouldListen)
        tree.addListener (this);
    else
        tree.removeListener (this);
}

juce::ValueTree ValueTreeWrapper::getOrCreateChild (const juce::Identifier& childType)
{
    if (! tree.isValid())
        return {};

    return tree.getOrCreateChildWithName (childType, nullptr);
}

//==================================================================================================
juce::String ValueTreeWrapper::getNameProperty() const
{
    return getString (SharedIds::name);
}

juce::ValueTree ValueTreeWrapper::findChildByUuid (const juce::Uuid& uuid) const
{
    // The uuid is compared as text, so its stored form must match in letter case and have no
    // dashes. A child without the property is passed over.
    const juce::var wanted (uuid.toString());

    for (const auto& child : tree)
        if (child.getProperty (SharedIds::uuid) == wanted)
            return child;

    return {};
}

//==================================================================================================
void ValueTreeWrapper::store (juce::ValueTree& target, const juce::Identifier& id, const juce::var& value,
                              bool notifySelf, bool forcedUnchanged)
{
    if (! target.isValid())
        return;

    // juce::ValueTree counts a store as a change when the property is new or differs in kind or value.
    if (notifySelf)
        target.setProperty (id, value, nullptr);
    else
        target.setPropertyExcludingListener (this, id, value, nullptr);

    // A loaded file's text "5" reads as int 5, so a forced setInt of 5 is announced twice: once
    // above for the change of kind and once here. setForced avoids that by forcing only an
    // identical value.
    if (forcedUnchanged)
    {
        // Sent to every listener, this wrapper included: marked as its own when it did not ask.
        const juce::ScopedValueSetter<juce::Identifier> echo (forcedEcho, notifySelf ? forcedEcho : id);
        // Listeners run inside this call, so the echo mark is still set while they ask
        // isForcedEcho; leaving the block puts the earlier mark back.
        target.sendPropertyChangeMessage (id);
    }
}

void ValueTreeWrapper::toggleBool (juce::Identifier id, bool notifySelf)
{
    // A missing property reads false, so its first toggle stores true. An unbound wrapper does
    // nothing.
    if (tree.isValid())
        setBool (! getBool (id), id, notifySelf);
}
