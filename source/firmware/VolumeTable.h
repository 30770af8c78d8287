#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One mounted file system: where it is mounted, and its label (empty when it has none or the
    label cannot be read). */
struct Volume
{
    juce::File root;
    juce::String label;
};

/**
    The mounted volumes, in the order the system lists them. The device's update and fallback
    drives are found here by their labels.

    listVolumes is read afresh at every call, so a caller that waits for a drive to come or go asks
    again; any thread.
*/
class VolumeTable
{
public:
    virtual ~VolumeTable() = default;

    virtual std::vector<Volume> listVolumes() const = 0;

    /** The root of the first volume whose label contains `text` (case counts), or an empty File.
        An empty text finds nothing: every label "contains" it. */
    juce::File findVolumeByLabel (const juce::String& text) const;

    /** Whether a volume mounted at `root` is still in the table (a folder left behind by an
        unmount does not count). */
    bool isMounted (const juce::File& root) const;
};
