#include "content/ModifierEntry.h"

#include "content/ChordModifierParams.h"
#include "content/ContentText.h"
#include "content/DefaultContent.h"
#include "content/ModifierMetricOut.h"
#include "content/ModifierMetricSource.h"
#include "content/ModifierRecord.h"

namespace
{
    juce::ValueTree childWithIndex (const juce::ValueTree& tree, const juce::Identifier& type, int index)
    {
        static const juce::Identifier indexId { "index" };

        for (const auto& child : tree)
            if (child.hasType (type) && static_cast<int> (child.getProperty (indexId)) == index)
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

void ModifierEntry::fromModifierData (juce::ValueTree modifierTree)
{
    ModifierEntry entry;
    entry.attachExisting (modifierTree);

    if (! entry.isBound())
        return;

    const auto record = ModifierRecord::fromBase64 (entry.getModifierData());

    entry.setChainIndex (record.getChain());
    entry.setPrioIndex (record.getPriority());

    switch (record.type)
    {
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
        case 9:  entry.setEventsInSource ("Secondary Note Source"); break;
        case 11: entry.setEventsInSource (ContentText::modifierText (record.getEventsInChain(), record.getEventsInPriority())); break;
        default: entry.setEventsInSource ("Default Note Source"); break;
    }

    entry.setEventsInLength ("Default");
    entry.setEventsInGain (ContentText::formatDecimal (record.eventsInGain / static_cast<double> (ModifierRecord::unityGain)));
    entry.setEventsOutCurve (juce::String (record.getEventsOutCurve()));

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

    entry.setModifierData (record.toBase64());
}

bool ModifierEntry::isExcluded (const juce::ValueTree& entryTree)
{
    return entryTree.getProperty (Ids::modifierUuid).toString() == excludedModifierUuid;
}

int ModifierEntry::getChainIndex() const                { return getInt (Ids::chainIndex); }
int ModifierEntry::getPrioIndex() const                 { return getInt (Ids::prioIndex); }
juce::String ModifierEntry::getModifierData() const     { return getString (Ids::modifierData); }
juce::String ModifierEntry::getModifierUuid() const     { return getString (Ids::modifierUuid); }
juce::String ModifierEntry::getGestureUuid() const      { return getString (Ids::gestureUuid); }
juce::String ModifierEntry::getUuid() const             { return getString (Ids::uuid); }
juce::String ModifierEntry::getModifierType() const     { return getString (Ids::modifierType); }
juce::String ModifierEntry::getEventsInSource() const   { return getString (Ids::eventsInSource); }
juce::String ModifierEntry::getEventsInLength() const   { return getString (Ids::eventsInLength); }
juce::String ModifierEntry::getEventsInGain() const     { return getString (Ids::eventsInGain); }
juce::String ModifierEntry::getEventsOutCurve() const   { return getString (Ids::eventsOutCurve); }

void ModifierEntry::setChainIndex (int chain)                        { setInt (chain, Ids::chainIndex, true); }
void ModifierEntry::setPrioIndex (int priority)                      { setInt (priority, Ids::prioIndex, true); }
void ModifierEntry::setModifierData (const juce::String& base64)     { setString (base64, Ids::modifierData, true); }
void ModifierEntry::setModifierUuid (const juce::String& text)       { setString (text, Ids::modifierUuid, true); }
void ModifierEntry::setGestureUuid (const juce::String& text)        { setString (text, Ids::gestureUuid, true); }
void ModifierEntry::setModifierType (const juce::String& text)       { setString (text, Ids::modifierType, true); }
void ModifierEntry::setEventsInSource (const juce::String& text)     { setString (text, Ids::eventsInSource, true); }
void ModifierEntry::setEventsInLength (const juce::String& text)     { setString (text, Ids::eventsInLength, true); }
void ModifierEntry::setEventsInGain (const juce::String& text)       { setString (text, Ids::eventsInGain, true); }
void ModifierEntry::setEventsOutCurve (const juce::String& text)     { setString (text, Ids::eventsOutCurve, true); }

void ModifierEntry::setChordParams (const juce::String& majorChords, const juce::String& minorChords)
{
    if (tree.isValid())
        tree.appendChild (ChordModifierParams::create (majorChords, minorChords), nullptr);
}

juce::ValueTree ModifierEntry::getChordParams() const
{
    return tree.getChildWithName (ChordModifierParams::Ids::treeType);
}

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
int ModifierEntry::getNumMetricSources() const                      { return countChildren (tree, ModifierMetricSource::Ids::treeType); }
int ModifierEntry::getNumMetricOuts() const                         { return countChildren (tree, ModifierMetricOut::Ids::treeType); }

void ModifierEntry::removeChild (const juce::ValueTree& child)
{
    tree.removeChild (child, nullptr);
}

void ModifierEntry::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (changedTree != tree)
        return;

    if (property == Ids::modifierData)          callWithText (onModifierDataChanged, *this, property);
    else if (property == Ids::chainIndex)       { if (onChainIndexChanged) onChainIndexChanged (getChainIndex()); }
    else if (property == Ids::prioIndex)        { if (onPrioIndexChanged) onPrioIndexChanged (getPrioIndex()); }
    else if (property == Ids::uuid)             callWithText (onUuidChanged, *this, property);
    else if (property == Ids::gestureUuid)      callWithText (onGestureUuidChanged, *this, property);
    else if (property == Ids::modifierUuid)     callWithText (onModifierUuidChanged, *this, property);
    else if (property == Ids::modifierType)     callWithText (onModifierTypeChanged, *this, property);
    else if (property == Ids::eventsInSource)   callWithText (onEventsInSourceChanged, *this, property);
    else if (property == Ids::eventsInLength)   callWithText (onEventsInLengthChanged, *this, property);
    else if (property == Ids::eventsInGain)     callWithText (onEventsInGainChanged, *this, property);
    else if (property == Ids::eventsOutCurve)   callWithText (onEventsOutCurveChanged, *this, property);
}

void ModifierEntry::initialiseNewTree()
{
    setChainIndex (0);
    setPrioIndex (0);
    setModifierData (defaultNewModifierEntryData());
    setModifierUuid ({});
    setGestureUuid ({});
    setModifierType ("MOD_NONE");
    setEventsInSource ("default note source");
    setEventsInLength ("default");
    setEventsInGain ("1.0");
    setEventsOutCurve ("linear");
}
