#pragma once

// A device type's run-time tree as the device instance builds it (device tree, link state,
// libraries, tunings) with a song edit buffer set up on it, and a recorder of every property
// change below it. The device is written through a wrapper of its own, as the command layer
// writes it.

#include "comm/state/CommProperties.h"
#include "content/TuningLibrary.h"
#include "device/KiruDeviceProperties.h"
#include "library/PresetLibrary.h"
#include "library/SongEditBufferManager.h"
#include "library/SongLibrary.h"
#include "shell/ValueTreeHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace test
{
    /** Keeps every property change heard below a tree. */
    class ChangeRecorder : public juce::ValueTree::Listener
    {
    public:
        struct Change
        {
            juce::ValueTree tree;
            juce::Identifier property;
            juce::var value;
        };

        explicit ChangeRecorder (juce::ValueTree treeToWatch) : watched (std::move (treeToWatch))   { watched.addListener (this); }
        ~ChangeRecorder() override                                                                 { watched.removeListener (this); }

        void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override
        {
            changes.push_back ({ changed, property, changed[property] });
        }

        /** Changes of the property on `where` or anywhere below it. */
        int count (const juce::ValueTree& where, const juce::Identifier& property) const
        {
            int n = 0;
            for (const auto& change : changes)
                n += change.property == property && (change.tree == where || change.tree.isAChildOf (where)) ? 1 : 0;
            return n;
        }

        /** Changes on `where` or below it, of any property. */
        int countAll (const juce::ValueTree& where) const
        {
            int n = 0;
            for (const auto& change : changes)
                n += change.tree == where || change.tree.isAChildOf (where) ? 1 : 0;
            return n;
        }

        void clear()    { changes.clear(); }

        std::vector<Change> changes;

    private:
        juce::ValueTree watched;
    };

    struct EditBufferWorld
    {
        EditBufferWorld()
        {
            runtimeRoot.appendChild (runtime, nullptr);
            link.attachOrCreate (runtime);
            comm.attachOrCreate (runtime);
            songs.attachOrCreate (runtime);
            presets.attachOrCreate (runtime);
            tunings.attachOrCreate (runtime);
            tunings.setTree (makeBuiltInTuningLibraryTree());
        }

        void setConnected (bool connected)
        {
            comm.setConnectedStatus (connected ? ConnectionStatus::connected : ConnectionStatus::notConnected, true);
        }

        juce::ValueTree device() const      { return link.getTree(); }

        juce::ValueTree persistent { "PelundType" };
        juce::ValueTree runtimeRoot { "RuntimeRoot" };
        juce::ValueTree runtime { "PelundType" };
        KiruDeviceProperties link;          // the command layer's wrapper: creates the device tree
        CommProperties comm;
        SongLibrary songs;
        PresetLibrary presets;
        TuningLibrary tunings;
    };
}
