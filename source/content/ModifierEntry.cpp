/*
 * Decodes a modifier's binary record into readable properties and children of its tree, and gives
 * access to them. fromModifierData reads the base64 text once, writes everything it derives
 * through the entry's own setters and add methods, and finally stores the record again. Metric
 * sources and outputs become children found by their index property, not by their position. Later
 * changes of the entry's own properties reach the callbacks through valueTreePropertyChanged.
 */
#include "content/ModifierEntry.h"

#include "content/ChordModifierParams.h"
#include "content/ContentText.h"
#include "content/DefaultContent.h"
#include "content/ModifierMetricOut.h"
#include "content/ModifierMetricSource.h"
#include "content/ModifierRecord.h"
#include "shell/SharedIds.h"

namespace
{
    juce::ValueTree childWithIndex (const juce::ValueTree& tree, const juce::Identifier& type, int index)
    {
        // Compares the stored index, so the order of the children does not matter. A child without
        // the property reads as index 0, and among duplicates the first wins.
        for (const auto& child : tree)
            if (child.hasType (type) && static_cast<int> (child.getProperty (SharedIds::index)) == index)
                return child;

        return {};
    }

    int countChildren (const juce::ValueTree& tree, const juce::Identifier& type)
    {
        int count = 0;

        for (const auto& child : tree)
            if (child.hasType (type))
                ++count;

        return count;
    }

    // Names what drives a metric source: an MPE dimension, or another modifier given by chain and
    // priority, followed by its sub-index. Any other type gives an empty text.
    juce::String sourceTypeText (const ModifierRecord& record, int i)
    {
        switch (record.sourceTypeIndex (i))
        {
            case 0:  return "MPE X";
            case 1:  return "MPE Y";
            case 2:  return "MPE Z";
            case 3:
                return ContentText::modifierText (record.getSourceChain (i), record.getSourcePriority (i))
                       + " " + juce::String (record.modifierSubIndex (i));
            default: return {};
        }
    }
}

ModifierEntry::ModifierEntry()
    : ValueTreeWrapper (Ids::treeType)
{
    setListening (true);
}

// Works through a temporary wrapper; the results stay because the wrapper writes into the caller's
// tree, which ValueTree shares by reference.
void ModifierEntry::fromModifierData (juce::ValueTree modifierTree)
{
    ModifierEntry entry;
    entry.attachExisting (modifierTree);

    if (! entry.isBound())
        return;

    const auto record = ModifierRecord::fromBase64 (entry.getModifierData());

    // The record decides: a chainIndex or prioIndex already in the tree is overwritten by the
    // values packed in modifierData.
    entry.setChainIndex (record.getChain());
    entry.setPrioIndex (record.getPriority());

    switch (record.type)
    {
        // Only this type gets a ChordModifierParams child; for the others getChordParams finds
        // none, unless the tree already had one.
        case 2:
            entry.setModifierType ("Chord");
            entry.setChordParams (ChordModifierParams::formatChordList (record.majorChords()),
                                  ChordModifierParams::formatChordList (record.minorChords()));
            break;
        case 3:
            entry.setModifierType ("MIDI File Processor");
            break;
        default:
            entry.setModifierType ("None");
            break;
    }

    switch (record.eventsInSource)
    {
        // Only 11 refers to another modifier, so only there are the record's chain and priority
        // used. Every value other than 9 and 11 reads as the default source.
        case 9:  entry.setEventsInSource ("Secondary Note Source"); break;
        case 11: entry.setEventsInSource (ContentText::modifierText (record.getEventsInChain(), record.getEventsInPriority())); break;
        default: entry.setEventsInSource ("Default Note Source"); break;
    }

    // A fixed text; nothing in the record is consulted for it.
    entry.setEventsInLength ("Default");
    // Gains are stored as integers scaled by unityGain: a raw value equal to it means 1, half of
    // it 0.5. The division must be done in double, or the fraction would be lost.
    entry.setEventsInGain (ContentText::formatDecimal (record.eventsInGain / static_cast<double> (ModifierRecord::unityGain)));
    entry.setEventsOutCurve (juce::String (record.getEventsOutCurve()));

    // The loop counter becomes the child's index property, which is what getMetricSource looks up;
    // the outputs below work the same way.
    for (int i = 0; i < record.numSources(); ++i)
        entry.addMetricSource (i, sourceTypeText (record, i),
                               juce::String (record.getSourceLength (i)),
                               juce::String (record.getSourceStride (i)),
                               ContentText::formatDecimal (record.sourceGain[static_cast<size_t> (i)]
                                                           / static_cast<double> (ModifierRecord::unityGain)));

    for (int i = 0; i < record.numOutputs(); ++i)
        entry.addMetricOut (i, juce::String (record.getOutputLength (i)),
                            juce::String (record.getOutputStride (i)),
                            juce::String (record.getOutputCurve (i)));

    // Encoded from the decoded record, not from the texts above, so the rounding of a formatted
    // gain cannot creep into the stored bytes.
    entry.setModifierData (record.toBase64());
}

bool ModifierEntry::isExcluded (const juce::ValueTree& entryTree)
{
    // An exact, case-sensitive comparison. An entry without a modifierUuid reads as empty text and
    // therefore counts as active.
    return entryTree.getProperty (Ids::modifierUuid).toString() == excludedModifierUuid;
}

void ModifierEntry::setChordParams (const juce::String& majorChords, const juce::String& minorChords)
{
    if (tree.isValid())
        tree.appendChild (ChordModifierParams::create (majorChords, minorChords), nullptr);
}

juce::ValueTree ModifierEntry::getChordParams() const
{
    // After repeated decoding this is still the oldest set, since new children are appended behind
    // it.
    return tree.getChildWithName (ChordModifierParams::Ids::treeType);
}

// Does not look for an existing child of the same index; a duplicate is kept and counted, but
// getMetricSource goes on returning the earlier one.
void ModifierEntry::addMetricSource (int index, const juce::String& sourceType, const juce::String& length,
                                     const juce::String& stride, const juce::String& gain)
{
    if (tree.isValid())
        tree.appendChild (ModifierMetricSource::create (index, sourceType, length, stride, gain), nullptr);
}

void ModifierEntry::addMetricOut (int index, const juce::String& length, const juce::String& stride, const juce::String& curve)
{
    if (tree.isValid())
        tree.appendChild (ModifierMetricOut::create (index, length, stride, curve), nullptr);
}

juce::ValueTree ModifierEntry::getMetricSource (int index) const    { return childWithIndex (tree, ModifierMetricSource::Ids::treeType, index); }
juce::ValueTree ModifierEntry::getMetricOut (int index) const       { return childWithIndex (tree, ModifierMetricOut::Ids::treeType, index); }
// Counts children, not distinct indices, so after a second decoding it is larger than the range of
// valid indices.
int ModifierEntry::getNumMetricSources() const                      { return countChildren (tree, ModifierMetricSource::Ids::treeType); }
int ModifierEntry::getNumMetricOuts() const                         { return countChildren (tree, ModifierMetricOut::Ids::treeType); }

void ModifierEntry::removeChild (const juce::ValueTree& child)
{
    // No undo manager is passed, so the removal cannot be undone; a tree that is not a child of
    // this entry is ignored.
    tree.removeChild (child, nullptr);
}

void ModifierEntry::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    // Changes inside the chord and metric children arrive here too and are filtered out. The ||
    // chain stops at the first property that reports the change as its own.
    if (changedTree == tree)
        modifierData.dispatch (property, onModifierDataChanged)
            || chainIndex.dispatch (property, onChainIndexChanged)
            || prioIndex.dispatch (property, onPrioIndexChanged)
            || uuid.dispatch (property, onUuidChanged)
            || gestureUuid.dispatch (property, onGestureUuidChanged)
            || modifierUuid.dispatch (property, onModifierUuidChanged)
            || modifierType.dispatch (property, onModifierTypeChanged)
            || eventsInSource.dispatch (property, onEventsInSourceChanged)
            || eventsInLength.dispatch (property, onEventsInLengthChanged)
            || eventsInGain.dispatch (property, onEventsInGainChanged)
            || eventsOutCurve.dispatch (property, onEventsOutCurveChanged);
}

void ModifierEntry::initialiseNewTree()
{
    chainIndex.writeDefault (true);
    prioIndex.writeDefault (true);
    // Set explicitly because this property's own default is empty, while a new entry needs a
    // record to decode. uuid is not written here.
    modifierData.set (defaultNewModifierEntryData(), true);
    modifierUuid.writeDefault (true);
    gestureUuid.writeDefault (true);
    // The defaults are spelled differently from the decoded texts: a new entry says "MOD_NONE"
    // where fromModifierData writes "None", so code comparing these texts meets both.
    modifierType.writeDefault (true);
    eventsInSource.writeDefault (true);
    eventsInLength.writeDefault (true);
    eventsInGain.writeDefault (true);
    eventsOutCurve.writeDefault (true);
}
