#include "content/SeekerEntry.h"

#include "content/ContentText.h"
#include "content/SeekerRecord.h"

namespace
{
    // -32767, 0 and 32767 stand for -1, 0 and 1; integer division keeps only those.
    juce::String unitRangeText (int word)
    {
        return juce::String (word / 32767);
    }
}

SeekerEntry::SeekerEntry()
    : ValueTreeWrapper (Ids::treeType)
{
    setListening (true);
}

void SeekerEntry::fromSeekerData (juce::ValueTree seekerTree)
{
    SeekerEntry entry;
    entry.attachExisting (seekerTree);

    if (! entry.isBound())
        return;

    auto record = SeekerRecord::fromBase64 (entry.getSeekerData());

    entry.setInputLength (record.inputLength == 8 ? juce::String ("Default") : juce::String (record.inputLength));
    entry.setInMin (unitRangeText (record.getInputMinimum()));
    entry.setInMax (unitRangeText (record.getInputMaximum()));
    entry.setOutMin (juce::String (record.getOutputMinimum()));
    entry.setOutMax (juce::String (record.getOutputMaximum()));

    if (record.kind == 0)
    {
        entry.setSeekerType ("Note");

        switch (record.source)
        {
            case 9:  entry.setEventSource ("Secondary Note Source"); break;
            case 10: entry.setEventSource ("Shake"); break;
            case 11: entry.setEventSource (ContentText::modifierText (record.getChain(), record.getPriority())); break;
            default: entry.setEventSource ("Default Note Source"); break;
        }

        entry.setNoteOffset (juce::String (record.getValue()));
        return;
    }

    entry.setSeekerType ("Controller");

    switch (record.value)
    {
        case 129: entry.setController ("Aftertouch"); break;
        case 128: entry.setController ("Pitch Bend"); break;
        default:  entry.setController (juce::String (record.getValue())); break;
    }

    switch (record.triggerSource)
    {
        case 9:
            entry.setTriggerSource ("Secondary Note Source");
            entry.setInputLength ("1");
            break;
        case 10:
            entry.setTriggerSource ("Shake");
            entry.setInputLength ("1");
            break;
        default:
            entry.setTriggerSource ("Default Note Source");
            entry.setInputLength ("8");
            break;
    }

    switch (record.triggerRule)
    {
        case 3:  entry.setTriggerRule ("Source"); break;
        case 1:  entry.setTriggerRule ("Any"); break;
        default:
            entry.setTriggerRule ("Always");
            entry.setTriggerSource ("None");
            break;
    }

    switch (record.metricSensorIndex())
    {
        case 0:
            entry.setMetricSensor ("Default Motion Source");
            entry.setInputLength ("1");
            break;
        case 1:
            entry.setMetricSensor ("Default Note Source");
            break;
        default:
            break;   // a record that names neither sensor leaves the property as it was
    }

    switch (record.metricSelectionCode())
    {
        case 0:  entry.setMetricSelection ("MPE X"); break;
        case 1:  entry.setMetricSelection ("MPE Y"); break;
        case 3:  entry.setMetricSelection (ContentText::modifierText (record.getChain(), record.getPriority())
                                           + " " + juce::String (record.modifierSubIndex())); break;
        case 4:  entry.setMetricSelection ("Shake"); break;
        case 9:  entry.setMetricSelection ("Slide"); break;
        case 10: entry.setMetricSelection ("Roll"); break;
        default: entry.setMetricSelection ("MPE Z"); break;
    }

    entry.setMaxRate (juce::String (record.getMaxRate()));

    // The normal form: 28 bytes, bytes of other kinds cleared, flags 0 or 1.
    entry.setSeekerData (record.toBase64());
}

juce::String SeekerEntry::getSeekerData() const     { return getString (Ids::seekerData); }
juce::String SeekerEntry::getSeekerUuid() const     { return getString (Ids::seekerUuid); }
juce::String SeekerEntry::getUuid() const           { return getString (Ids::uuid); }

void SeekerEntry::setSeekerData (const juce::String& base64)      { setString (base64, Ids::seekerData, true); }
void SeekerEntry::setSeekerUuid (const juce::String& text)        { setString (text, Ids::seekerUuid, true); }
void SeekerEntry::setSeekerType (const juce::String& text)        { setString (text, Ids::seekerType, true); }
void SeekerEntry::setInputLength (const juce::String& text)       { setString (text, Ids::inputLength, true); }
void SeekerEntry::setInMin (const juce::String& text)             { setString (text, Ids::inMin, true); }
void SeekerEntry::setInMax (const juce::String& text)             { setString (text, Ids::inMax, true); }
void SeekerEntry::setOutMin (const juce::String& text)            { setString (text, Ids::outMin, true); }
void SeekerEntry::setOutMax (const juce::String& text)            { setString (text, Ids::outMax, true); }
void SeekerEntry::setEventSource (const juce::String& text)       { setString (text, Ids::eventSource, true); }
void SeekerEntry::setNoteOffset (const juce::String& text)        { setString (text, Ids::noteOffset, true); }
void SeekerEntry::setController (const juce::String& text)        { setString (text, Ids::controller, true); }
void SeekerEntry::setTriggerSource (const juce::String& text)     { setString (text, Ids::triggerSource, true); }
void SeekerEntry::setTriggerRule (const juce::String& text)       { setString (text, Ids::triggerRule, true); }
void SeekerEntry::setMetricSensor (const juce::String& text)      { setString (text, Ids::metricSensor, true); }
void SeekerEntry::setMetricSelection (const juce::String& text)   { setString (text, Ids::metricSelection, true); }
void SeekerEntry::setMaxRate (const juce::String& text)           { setString (text, Ids::maxRate, true); }

void SeekerEntry::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (changedTree != tree)
        return;

    if (property == Ids::uuid)              callWithText (onUuidChanged, *this, property);
    else if (property == Ids::seekerData)   callWithText (onSeekerDataChanged, *this, property);
    else if (property == Ids::seekerUuid)   callWithText (onSeekerUuidChanged, *this, property);
}

void SeekerEntry::initialiseNewTree()
{
    setSeekerData ({});
    setSeekerUuid ({});
}
