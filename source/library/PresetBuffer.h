#pragma once

#include "content/BezierCurvesEntry.h"
#include "content/EventCurveAssignmentsEntry.h"
#include "content/GestureCurveAssignmentsEntry.h"
#include "content/KiruLoopData.h"
#include "content/ModifierList.h"
#include "content/SeekerList.h"
#include "content/TuningEntry.h"
#include "device/KiruKitPatch.h"
#include "device/KiruMode.h"
#include "device/KiruSynthPatch.h"
#include "library/PresetEntry.h"

class KiruDeviceProperties;
class PresetList;
class SongEntry;

/**
    The edit buffer's copy of one play mode: the preset the device plays in that mode (patch,
    tuning, curves, modifiers, seekers) and the loop of the edit song's part of that mode.

    A plain record of wrappers; the song edit buffer manager owns four of them (Drums, Bass,
    Chords, Lead) and writes through them. Only the wrapper of the mode's patch kind is bound:
    synthPatch for Bass, Chords and Lead, kitPatch (with its drums, cymbals and shaker) for Drums.
    Message thread only.
*/
struct PresetBuffer
{
    /** Stores the mode; the preset is a new one of mode -1 until attachToSong, every other
        wrapper unbound. */
    explicit PresetBuffer (KiruMode::ModeId mode);
    ~PresetBuffer();

    /** Binds the buffer: loopData to the song part's "LoopData"; presetEntry to a copy of the
        list's preset that the part names (its "PresetRef" file name carries the uuid), else to a
        new preset of the mode; the other wrappers to that preset's children. Then the tuning's
        type becomes "tonal" ("percussion" for Drums). The library's own preset tree is never
        bound: the buffer is edited and handed around without touching the library. */
    void attachToSong (const SongEntry& editSong, const PresetList& modeList);

    /** Takes the device's state of the mode: the preset name, replacing copies of the loop and
        the sound patch, the three curve blocks, the tuning text (without notifying tuningEntry)
        and the modifier and seeker records. */
    void copyFromDevice (KiruDeviceProperties& device);

    KiruMode::ModeId modeId;
    PresetEntry presetEntry;
    KiruSynthPatch synthPatch;
    KiruKitPatch kitPatch;
    TuningEntry tuningEntry;
    BezierCurvesEntry bezierCurvesEntry;
    GestureCurveAssignmentsEntry gestureCurvesEntry;
    EventCurveAssignmentsEntry eventCurvesEntry;
    ModifierList modifierList;
    SeekerList seekerList;
    KiruLoopData loopData;

    JUCE_DECLARE_NON_COPYABLE (PresetBuffer)
};
