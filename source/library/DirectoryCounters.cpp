/*
 * Keeps per-device counters and flags as properties of child trees, looked up afresh by serial on
 * each call. Only setCounter makes a child, so a serial needs a stored counter before setFlag or
 * triggerForcedDirScan can act on it.
 */
#include "library/DirectoryCounters.h"

DirectoryCounters::DirectoryCounters()
    : ValueTreeWrapper (Ids::treeType)
{
}

juce::ValueTree DirectoryCounters::findDevice (const juce::String& serial) const
{
    for (const auto& child : tree)
        if (child.hasType (Ids::DeviceDirectoryCounters) && child[Ids::serialNumber].toString() == serial)
            return child;

    // The ValueTree returned is a handle on shared data, so what callers set on it changes the
    // stored child.
    return {};
}

int DirectoryCounters::getCounter (const juce::String& serial, const juce::Identifier& counterName) const
{
    const auto device = findDevice (serial);
    // An unknown serial gives an invalid tree, which has no properties, so it too reads -1, while
    // a stored 0 stays 0.
    return device.hasProperty (counterName) ? readValue<int> (device, counterName) : -1;
}

void DirectoryCounters::setCounter (const juce::String& serial, const juce::Identifier& counterName, int value)
{
    if (! isBound())
        return;

    if (auto device = findDevice (serial); device.isValid())
    {
        setValueOnTree (value, device, counterName, true);
        return;
    }

    juce::ValueTree device (Ids::DeviceDirectoryCounters);
    // Filled before it is appended, so the tree's listeners first meet the child with its serial
    // and counter in place.
    device.setProperty (Ids::serialNumber, serial, nullptr);
    device.setProperty (counterName, value, nullptr);
    tree.appendChild (device, nullptr);
}

bool DirectoryCounters::getFlag (const juce::String& serial, const juce::Identifier& flag) const
{
    return readValue<bool> (findDevice (serial), flag);
}

void DirectoryCounters::setFlag (const juce::String& serial, const juce::Identifier& flag, bool value)
{
    if (auto device = findDevice (serial); device.isValid())
        setValueOnTree (value, device, flag, true);
}

void DirectoryCounters::triggerForcedDirScan (const juce::String& serial)
{
    if (auto device = findDevice (serial); device.isValid())
        forceNotification ([&] { setValueOnTree (true, device, Ids::forceDirScan, false); });
}

void DirectoryCounters::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // Changes deeper in the tree arrive here too, hence the parent check; the new value is not
    // looked at.
    if (property == Ids::forceDirScan && changed.getParent() == tree && changed.hasType (Ids::DeviceDirectoryCounters)
        && onForcedDirScan)
        onForcedDirScan (changed[Ids::serialNumber].toString());
}
