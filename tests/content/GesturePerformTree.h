#pragma once

#include "content/GestureMode.h"
#include "content/GesturePerformance.h"
#include "device/KiruMode.h"

#include <vector>

namespace test
{
    /** The gesture performance as the perform views build it: Drums, Bass, Chords and Lead on
        channels 10, 9, 16 and 1, eight pads each, colours from the part table. */
    inline juce::ValueTree makeGesturePerformTree()
    {
        struct ModeRow { KiruMode::ModeId id; int channel; std::vector<juce::uint8> notes; };

        const ModeRow rows[] = {
            { KiruMode::Drums,  10, { 36, 38, 42, 49, 43, 45, 51, 70 } },
            { KiruMode::Bass,    9, { 48, 50, 52, 53, 55, 57, 59, 60 } },
            { KiruMode::Chords, 16, { 48, 50, 52, 53, 55, 57, 59, 60 } },
            { KiruMode::Lead,    1, { 60, 62, 64, 67, 69, 72, 74, 76 } },
        };

        Gesture::Performance performance { Gesture::Performance::createDefaultTree() };

        for (const auto& row : rows)
            performance.addMode (Gesture::Mode::create (KiruMode::getName (row.id), row.channel,
                                                        KiruMode::getPrimaryColour (row.id),
                                                        KiruMode::getSecondaryColour (row.id), row.notes));
        return performance.getTree();
    }
}
