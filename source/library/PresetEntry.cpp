#include "library/PresetEntry.h"

#include "content/BezierCurvesEntry.h"
#include "content/EventCurveAssignmentsEntry.h"
#include "content/GestureCurveAssignmentsEntry.h"
#include "content/ModifierList.h"
#include "content/PatternList.h"
#include "content/SeekerList.h"
#include "content/TuningEntry.h"
#include "device/KiruDeviceProperties.h"
#include "device/KiruKitPatch.h"
#include "device/KiruSynthPatch.h"
#include "filenames/MediaFileNames.h"

PresetEntry::PresetEntry (KiruMode::ModeId modeId)
    : MediaEntry (Ids::treeType)
{
    setMode (modeId);

    juce::ValueTree soundPreset (Ids::SoundPreset);

    if (modeId == KiruMode::Drums)
    {
        // The wrapper only builds: JUCE trees are reference counted, so the patch lives on under
        // soundPreset when kit goes out of scope.
        KiruKitPatch kit;
        kit.attachOrCreate ({});
        soundPreset.appendChild (kit.getTree(), nullptr);
        tree.appendChild (TuningEntry::createPercussion (TuningEntry::percussionType), nullptr);
    }
    else
    {
        KiruSynthPatch synth;
        synth.attachOrCreate ({});
        soundPreset.appendChild (synth.getTree(), nullptr);
        // Same factory as in the kit branch: the type passed in, not the function's name, sets
        // this tuning apart.
        tree.appendChild (TuningEntry::createPercussion (TuningEntry::tonalType), nullptr);
    }

    tree.appendChild (soundPreset, nullptr);
    tree.appendChild (ModifierList::create(), nullptr);
    tree.appendChild (SeekerList::create(), nullptr);
    tree.appendChild (BezierCurvesEntry::create ({}, {}), nullptr);
    tree.appendChild (GestureCurveAssignmentsEntry::create ({}, {}), nullptr);
    tree.appendChild (EventCurveAssignmentsEntry::create ({}, {}), nullptr);
    tree.appendChild (PatternList::createDefaultTree(), nullptr);
}

PresetEntry::PresetEntry (juce::ValueTree treeToWrap)
    : MediaEntry (Ids::treeType, juce::ValueTree())
{
    // Binding or making the tree replaces whatever the wrapper held: no defaults first.
    attachOrCreate (treeToWrap);
}

juce::ValueTree PresetEntry::makeDeviceStandIn (const juce::URL& url, const juce::Uuid& uuid, const juce::String& name)
{
    // A plain MediaEntry tree of the preset type gives the wrapper something to bind. The mode
    // constructor would add a patch and the other content, and hasContent would then report true.
    const MediaEntry defaults (Ids::treeType);
    PresetEntry standIn (defaults.getTree());
    standIn.setMode (KiruMode::Invalid);
    standIn.setUrl (url);
    standIn.setName (name);
    standIn.setUuid (uuid);
    return standIn.getTree();
}

juce::ValueTree PresetEntry::getSoundPatch() const
{
    // The mode decides which child is looked for: a kit in a preset whose mode is not Drums is not
    // found.
    return getSoundPreset().getChildWithName (getMode() == KiruMode::Drums ? Ids::KitPatch : Ids::SynthPatch);
}

//==================================================================================================
bool PresetEntry::hasSampledSounds() const
{
    return getSampleSet().getChildWithName (Ids::SampledSound).isValid();
}

std::vector<juce::Uuid> PresetEntry::getSampleFileNames() const
{
    std::vector<juce::Uuid> uuids;

    // Children of any type count here, whereas hasSampledSounds asks for a SampledSound child.
    for (const auto& sample : getSampleSet())
        uuids.push_back (uuidFromFileName (sample.getProperty (Ids::fileName).toString()));

    return uuids;
}

juce::ValueTree PresetEntry::findSample (const juce::Uuid& sampleUuid) const
{
    for (const auto& sample : getSampleSet())
        if (uuidFromFileName (sample.getProperty (Ids::fileName).toString()) == sampleUuid)
            return sample;

    return {};
}

juce::String PresetEntry::findSampleFile (const juce::Uuid& sampleUuid) const
{
    // No match gives an invalid tree, whose property reads as void and so as an empty string.
    return findSample (sampleUuid).getProperty (Ids::fileName).toString();
}

juce::String PresetEntry::findSampleSubdirectory (const juce::Uuid& sampleUuid) const
{
    return findSample (sampleUuid).getProperty (Ids::subdirectory).toString();
}

void PresetEntry::removeModifierList()
{
    if (auto list = getModifierList(); list.isValid())
        tree.removeChild (list, nullptr);
}

void loadPresetEntryToSlot (KiruDeviceProperties& device, int mode, const PresetEntry& preset, const juce::String& presetFileName)
{
    device.loadPresetEntryToSlot (mode, preset.getTree(), presetFileName);
}
