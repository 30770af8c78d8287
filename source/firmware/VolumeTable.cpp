/*
 * Both searches walk a fresh list from the derived class's listVolumes and stop at the first
 * match; an empty text or root is answered without listing anything.
 */
#include "firmware/VolumeTable.h"

juce::File VolumeTable::findVolumeByLabel (const juce::String& text) const
{
    if (text.isEmpty())
        return {};

    for (const auto& volume : listVolumes())
        if (volume.label.contains (text))
            return volume.root;

    return {};
}

bool VolumeTable::isMounted (const juce::File& root) const
{
    if (root == juce::File())
        return false;

    for (const auto& volume : listVolumes())
        if (volume.root == root)
            return true;

    return false;
}
