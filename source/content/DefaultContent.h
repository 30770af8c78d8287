#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    The built-in content blocks, kept here once for the whole program: the curve blocks a new preset
    or device mode starts with, the seeker and modifier records of each device mode, and the
    modifierData of a new modifier entry.

    Every block is given as its base64 text (Base64Text), the form the trees and the device link
    carry. A mode is a device play mode: 0 Drums, 1 Bass, 2 Chords, 3 Lead; any other number has
    no default records.
*/
namespace DefaultContentSizes
{
    constexpr int bezierCurvesBlock             = 256;   // eight curves of four (x, y) float points
    constexpr int eventCurveAssignmentsBlock    = 14;    // one curve number per event input
    constexpr int gestureCurveAssignmentsBlock  = 47;    // one curve number per gesture input
}

/** Eight straight curves from (0, 0) to (32767, 32767) with the inner points at 0.33 and 0.66 of
    the way: per curve the float bit patterns 0, 0, 0x4628F471, 0x4628F471, 0x46A8F471, 0x46A8F471,
    0x46FFFE00, 0x46FFFE00 (x0, y0 ... x3, y3), each little-endian. */
juce::String defaultBezierCurvesData();

/** 14 bytes of value 1. */
juce::String defaultEventCurveAssignmentsData();

/** 47 bytes of value 1. */
juce::String defaultGestureCurveAssignmentsData();

/** The seeker records (28 bytes each) of a mode until the device sends its own, and after a failed
    pull: Drums 4, Bass 9, Chords 8, Lead 9, in device order; none for any other mode. */
std::vector<juce::String> getDefaultSeekerRecords (int mode);

/** The Chords mode's one Chord modifier record (177 bytes); none for any other mode. */
std::vector<juce::String> getDefaultModifierRecords (int mode);

/** The modifierData of a new ModifierEntry: 176 bytes of an older record layout, one byte short of
    a record; kept as it is because stored presets carry it. */
juce::String defaultNewModifierEntryData();
