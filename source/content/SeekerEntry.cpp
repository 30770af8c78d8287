/*
 * Turns a seeker's packed record into readable text properties. The decoding first writes the
 * properties common to both kinds, then branches on the kind; the note branch returns early, while
 * the controller branch overwrites some earlier values and ends by storing the record again. The
 * order of its switches therefore decides the final text.
 */
#include "content/SeekerEntry.h"

#include "content/ContentText.h"
#include "content/SeekerRecord.h"

namespace
{
    // -32767, 0 and 32767 stand for -1, 0 and 1; integer division keeps only those.
    juce::String unitRangeText (int word)
    {
        // Division truncates toward zero, so 16384 gives 0 and -32768 still gives -1.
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

    // This text lasts only for a note seeker; each case of the trigger source switch below
    // replaces it for a controller.
    entry.setInputLength (record.inputLength == 8 ? juce::String ("Default") : juce::String (record.inputLength));
    entry.setInMin (unitRangeText (record.getInputMinimum()));
    entry.setInMax (unitRangeText (record.getInputMaximum()));
    entry.setOutMin (juce::String (record.getOutputMinimum()));
    entry.setOutMax (juce::String (record.getOutputMaximum()));

    // Any kind other than 0 takes the controller path below, not just kind 1.
    if (record.kind == 0)
    {
        entry.setSeekerType ("Note");

        switch (record.source)
        {
            case 9:  entry.setEventSource ("Secondary Note Source"); break;
            case 10: entry.setEventSource ("Shake"); break;
            // Only this source needs bytes 2 and 3, the chain and priority that identify the
            // modifier.
            case 11: entry.setEventSource (ContentText::modifierText (record.getChain(), record.getPriority())); break;
            default: entry.setEventSource ("Default Note Source"); break;
        }

        // The byte is unsigned, so the offset shows as 0 to 255.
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

    // Besides the source, this picks a provisional input length, which the metric sensor switch
    // may still change.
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

    // This must follow the trigger source switch, because its default case replaces the source
    // text with "None". Rule 0 with source 9 ends as "Always" and "None", yet keeps the input
    // length "1" set above.
    switch (record.triggerRule)
    {
        case 3:  entry.setTriggerRule ("Source"); break;
        case 1:  entry.setTriggerRule ("Any"); break;
        default:
            entry.setTriggerRule ("Always");
            entry.setTriggerSource ("None");
            break;
    }

    // Runs after the trigger source switch so that a motion sensor has the last word on input
    // length: trigger source 1 sets "8", then source code 38 makes it "1".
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

    // The stored word is read as unsigned here, so a word of -1 shows as 65535.
    entry.setMaxRate (juce::String (record.getMaxRate()));

    // The normal form: 28 bytes, bytes of other kinds cleared, flags 0 or 1.
    entry.setSeekerData (record.toBase64());
}

void SeekerEntry::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    // The decoded text properties have no callbacks, so changes to them are not reported here.
    if (changedTree == tree)
        uuid.dispatch (property, onUuidChanged)
            || seekerData.dispatch (property, onSeekerDataChanged)
            || seekerUuid.dispatch (property, onSeekerUuidChanged);
}

void SeekerEntry::initialiseNewTree()
{
    seekerData.writeDefault (true);
    seekerUuid.writeDefault (true);
}
