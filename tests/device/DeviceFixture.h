#pragma once

#include "device/KiruDeviceProperties.h"

#include <gtest/gtest.h>

/** A device tree made the way the program makes it: created by one wrapper (the link's mirror)
    under the device type's tree, below the run-time root, with more wrappers attached to it. */
class DeviceTreeTest : public ::testing::Test
{
protected:
    DeviceTreeTest()
    {
        root.appendChild (deviceType, nullptr);
        mirror.attachOrCreate (deviceType);
        mirror.setListening (true);
        device = mirror.getTree();
    }

    /** A further owner of the tree, listening. */
    std::unique_ptr<KiruDeviceProperties> attachOwner()
    {
        auto owner = std::make_unique<KiruDeviceProperties>();
        owner->attachExisting (deviceType);
        owner->setListening (true);
        return owner;
    }

    juce::ValueTree root { "RuntimeRoot" };
    juce::ValueTree deviceType { "PelundType" };
    KiruDeviceProperties mirror;
    juce::ValueTree device;
};

/** Counts every property notification of one tree and its descendants. */
struct PropertyCounter : juce::ValueTree::Listener
{
    explicit PropertyCounter (juce::ValueTree t) : tree (std::move (t))   { tree.addListener (this); }
    ~PropertyCounter() override                                          { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override  { heard.push_back (id.toString()); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override                 { ++added; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override          { ++removed; }

    int count (const juce::String& id) const    { return (int) std::count (heard.begin(), heard.end(), id); }

    juce::ValueTree tree;
    std::vector<juce::String> heard;
    int added = 0, removed = 0;
};
