#pragma once

#include "comm/state/CommProperties.h"
#include "comm/state/KiruAppProperties.h"
#include "content/GestureMode.h"
#include "content/GesturePad.h"
#include "content/GesturePerformance.h"
#include "device/KiruDeviceProperties.h"
#include "library/PresetLibrary.h"
#include "library/SongLibrary.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Trees and helpers for the perform page's tests. */
namespace performtest
{
    /** The application and device trees as a device instance holds them, with the link's own
        wrappers, which create what they wrap, and the libraries. */
    struct Trees
    {
        juce::ValueTree application { "PelundType" };
        juce::ValueTree device { "PelundType" };
        KiruAppProperties app;
        CommProperties link;
        KiruDeviceProperties mirror;
        PresetLibrary presets;
        SongLibrary songs;

        Trees()
        {
            app.attachOrCreate (application);
            link.attachOrCreate (device);
            mirror.attachOrCreate (device);
            presets.attachOrCreate (device);
            songs.attachOrCreate (device);
        }

        void setConnected (bool connected)
        {
            link.setConnectedStatus (connected ? ConnectionStatus::connected : ConnectionStatus::notConnected, true);
        }
    };

    /** A pad of a mode of a performance tree. */
    inline Gesture::Pad padOf (juce::ValueTree mode, int index)
    {
        return Gesture::Pad (Gesture::Mode (mode).getPads().getChild (index));
    }

    /** Runs what has been posted to the message thread so far (and what that posts, a few rounds). */
    void runPosted();

    /** A mouse press and release at a point of the component, as a click delivers them. */
    void mouseDown (juce::Component& component, juce::Point<int> localPoint = {});
    void mouseUp (juce::Component& component, juce::Point<int> localPoint = {});
}
