#pragma once

#include "comm/state/CommProperties.h"
#include "library/MediaLocations.h"
#include "library/PresetEntry.h"
#include "ui/library/LibraryTileGrid.h"

/**
    The grid cell of one preset: its cover, name, part colour and the marks of a copy on this
    computer and on the device. The name and cover follow the preset at once; the swatch and the
    marks are refreshed 1000 ms after the last change of the preset (a burst gives one refresh).
    The device mark shows only while a device is connected; the list refreshes its tiles when the
    connection changes. Changes of the locations alone refresh nothing. Message thread only.
*/
class PresetLibraryTile : public LibraryTileGrid,
                          private juce::ValueTree::Listener,
                          public juce::Timer
{
public:
    PresetLibraryTile (juce::ValueTree entryTree, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                       TreeAction onImage, TreeAction onMore);
    ~PresetLibraryTile() override;

    juce::ValueTree getTree() const override    { return entryTree; }

    /** The part colour of the preset's mode, the local-copy mark and the device mark. */
    void refreshSwatch();
    /** Runs refreshSwatch and stops. */
    void timerCallback() override;

    static constexpr int refreshDelayMs = 1000;
    static constexpr float nameHeight = 20.0f;

private:
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override          { startTimer (refreshDelayMs); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override   { startTimer (refreshDelayMs); }

    MediaLocations locations;
    CommProperties commProperties;
    // The tree as given: the preset wrapper would hold a new preset of its own for an invalid one.
    juce::ValueTree entryTree;
    // The plain entry wrapper, which wraps the tree as it is: the preset wrapper writes a whole
    // new preset before it attaches, at every tile of every rebuild.
    MediaEntry entry;
};
