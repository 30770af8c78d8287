#include "library/PresetBuffer.h"

#include "device/KiruDeviceProperties.h"
#include "library/PresetList.h"
#include "library/SongEntry.h"

namespace
{
    /** The target takes the source's properties and deep copies of its children; its own
        children go. Nothing when either is missing. */
    void replaceWithCopyOf (juce::ValueTree target, const juce::ValueTree& source)
    {
        if (target.isValid() && source.isValid())
            target.copyPropertiesAndChildrenFrom (source, nullptr);
    }
}

PresetBuffer::PresetBuffer (KiruMode::ModeId mode)
    : modeId (mode),
      presetEntry (KiruMode::Invalid)
{
}

PresetBuffer::~PresetBuffer() = default;

void PresetBuffer::attachToSong (const SongEntry& editSong, const PresetList& modeList)
{
    loopData.attachExisting (editSong.getMode (modeId).getLoopData());

    const auto presetUuid = editSong.getPresetUuid (modeId);
    const auto listed = presetUuid.isNull() || ! modeList.isBound() ? juce::ValueTree()
                                                                     : modeList.findByUuid (presetUuid);

    // A copy: the buffer's preset tree goes under the run-time tree and is edited from the
    // device, and neither may happen to the library's own entry. The stand-in of a preset only
    // the device holds has no content: a new preset of the mode takes its identity.
    auto bufferTree = listed.isValid() ? listed.createCopy() : juce::ValueTree();

    if (! PresetEntry (bufferTree).hasContent())
    {
        auto fresh = PresetEntry (modeId).getTree();

        for (const auto& id : { MediaEntry::Ids::uuid, MediaEntry::Ids::name, MediaEntry::Ids::url })
            if (bufferTree.hasProperty (id))
                fresh.setProperty (id, bufferTree[id], nullptr);

        bufferTree = fresh;
    }

    presetEntry.attachExisting (bufferTree);

    tuningEntry.attachExisting (presetEntry.getTuningEntry());
    bezierCurvesEntry.attachExisting (presetEntry.getBezierCurves());
    gestureCurvesEntry.attachExisting (presetEntry.getGestureCurveAssignments());
    eventCurvesEntry.attachExisting (presetEntry.getEventCurveAssignments());
    modifierList.attachExisting (presetEntry.getModifierList());
    seekerList.attachExisting (presetEntry.getSeekerList());

    if (modeId == KiruMode::Drums)
        kitPatch.attachExisting (presetEntry.getSoundPatch());
    else
        synthPatch.attachExisting (presetEntry.getSoundPatch());

    tuningEntry.setType (modeId == KiruMode::Drums ? TuningEntry::percussionType : TuningEntry::tonalType);
}

void PresetBuffer::copyFromDevice (KiruDeviceProperties& device)
{
    presetEntry.setName (device.getModePresetName (modeId));

    replaceWithCopyOf (loopData.getTree(), KiruDeviceProperties::getLoopDataForMode (modeId, device.getTree()));

    if (modeId == KiruMode::Drums)
    {
        replaceWithCopyOf (kitPatch.getTree(), device.getKitPatch().getTree());

        // The copy replaced the kit's children: bind the drum, cymbal and shaker wrappers to the
        // new ones, or the device's patch values would be written into the discarded trees.
        kitPatch.attachExisting (kitPatch.getTree());
    }
    else
    {
        replaceWithCopyOf (synthPatch.getTree(), device.getSynthPatch (modeId).getTree());
    }

    bezierCurvesEntry.setCurvesData (device.getBezierCurves (modeId));
    gestureCurvesEntry.setAssignmentsData (device.getGestureCurveAssignments (modeId));
    eventCurvesEntry.setAssignmentsData (device.getEventCurveAssignments (modeId));

    tuningEntry.computeNotes (device.getModeTuning (modeId), false);

    // One new entry per record, in the device's order; the buffer's own entries go.
    modifierList.setFromModifierData (device.getModifierRecords (modeId));
    seekerList.setFromSeekerData (device.getSeekerRecords (modeId));
}
