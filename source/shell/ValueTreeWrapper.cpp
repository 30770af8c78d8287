#include "shell/ValueTreeWrapper.h"

namespace
{
    const juce::Identifier nameId { "name" };
    const juce::Identifier uuidId { "uuid" };
}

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
bool ValueTreeWrapper::getBool (const juce::Identifier& id) const
{
    return static_cast<bool> (tree.getProperty (id, false));
}

int ValueTreeWrapper::getInt (const juce::Identifier& id) const
{
    return getIntFromTree (id, tree);
}

juce::int64 ValueTreeWrapper::getInt64 (const juce::Identifier& id) const
{
    return static_cast<juce::int64> (tree.getProperty (id, static_cast<juce::int64> (0)));
}

float ValueTreeWrapper::getFloat (const juce::Identifier& id) const
{
    return static_cast<float> (static_cast<double> (tree.getProperty (id, 0.0)));
}

juce::String ValueTreeWrapper::getString (const juce::Identifier& id) const
{
    return tree.getProperty (id, juce::String()).toString();
}

juce::String ValueTreeWrapper::getNameProperty() const
{
    return getString (nameId);
}

int ValueTreeWrapper::getIntFromTree (const juce::Identifier& id, const juce::ValueTree& other)
{
    return static_cast<int> (other.getProperty (id, 0));
}

juce::ValueTree ValueTreeWrapper::findChildByUuid (const juce::Uuid& uuid) const
{
    const juce::var wanted (uuid.toString());

    for (const auto& child : tree)
        if (child.getProperty (uuidId) == wanted)
            return child;

    return {};
}

//==================================================================================================
void ValueTreeWrapper::store (juce::ValueTree& target, const juce::Identifier& id, const juce::var& value,
                              bool notifySelf, bool equalsPrevious, bool previousRead)
{
    if (! target.isValid())
        return;

    // juce::ValueTree counts a store as a change when the property is new or differs in kind or value.
    if (notifySelf)
        target.setProperty (id, value, nullptr);
    else
        target.setPropertyExcludingListener (this, id, value, nullptr);

    if (previousRead && equalsPrevious)
        target.sendPropertyChangeMessage (id);
}

void ValueTreeWrapper::setBool (bool value, juce::Identifier id, bool notifySelf)
{
    const bool forced = ! onlyNotifyOnChange;
    const bool same = forced && getBool (id) == value;
    store (tree, id, value, notifySelf, same, forced);
}

void ValueTreeWrapper::setInt (int value, juce::Identifier id, bool notifySelf)
{
    const bool forced = ! onlyNotifyOnChange;
    const bool same = forced && getInt (id) == value;
    store (tree, id, value, notifySelf, same, forced);
}

void ValueTreeWrapper::setInt64 (juce::int64 value, juce::Identifier id, bool notifySelf)
{
    const bool forced = ! onlyNotifyOnChange;
    const bool same = forced && getInt64 (id) == value;
    store (tree, id, value, notifySelf, same, forced);
}

void ValueTreeWrapper::setFloat (float value, juce::Identifier id, bool notifySelf)
{
    const bool forced = ! onlyNotifyOnChange;
    const bool same = forced && getFloat (id) == value;
    store (tree, id, static_cast<double> (value), notifySelf, same, forced);
}

void ValueTreeWrapper::setString (juce::String value, juce::Identifier id, bool notifySelf)
{
    const bool forced = ! onlyNotifyOnChange;
    const bool same = forced && getString (id) == value;
    store (tree, id, value, notifySelf, same, forced);
}

void ValueTreeWrapper::toggleBool (juce::Identifier id, bool notifySelf)
{
    if (tree.isValid())
        setBool (! getBool (id), id, notifySelf);
}

void ValueTreeWrapper::setTrueOnTree (juce::ValueTree other, juce::Identifier id)
{
    const bool forced = ! onlyNotifyOnChange;
    const bool same = forced && static_cast<bool> (other.getProperty (id, false));
    store (other, id, true, false, same, forced);
}

void ValueTreeWrapper::setStringOnTree (juce::String value, juce::ValueTree other, juce::Identifier id, bool notifySelf)
{
    const bool forced = ! onlyNotifyOnChange;
    const bool same = forced && other.getProperty (id, juce::String()).toString() == value;
    store (other, id, value, notifySelf, same, forced);
}
