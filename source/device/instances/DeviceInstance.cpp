/*
 * Keeps what device types have in common: it finds or creates a type's two subtrees, supplies link
 * options and deletes the link before the trees.
 */
#include "device/instances/DeviceInstance.h"

DeviceInstance::DeviceInstance (CommOptionsSource source)
    : commOptionsSource (std::move (source))
{
}

DeviceInstance::~DeviceInstance()
{
    comm.reset();
}

void DeviceInstance::initialiseForType (const juce::Identifier& typeId,
                                        juce::ValueTree persistentRootTree, juce::ValueTree runtimeRootTree)
{
    // The roots must be attached first, since the children are looked up through them.
    persistentRoot.attachExisting (persistentRootTree);
    runtimeRoot.attachExisting (runtimeRootTree);
    persistentTree = persistentRoot.getOrCreateChild (typeId);
    runtimeTree = runtimeRoot.getOrCreateChild (typeId);
}

CommOptions DeviceInstance::makeCommOptions() const
{
    return commOptionsSource ? commOptionsSource() : CommOptions();
}
