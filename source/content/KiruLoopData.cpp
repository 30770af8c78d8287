/*
 * Turns changes of a loop's tree into typed callbacks, fills new trees with defaults and converts
 * the checksum between number and text. The tree holds the checksum as text and the bar count as
 * int, so both are converted on their way to the callbacks.
 */
#include "content/KiruLoopData.h"

KiruLoopData::KiruLoopData()
    : ValueTreeWrapper (Ids::treeType)
{
    setListening (true);
}

juce::ValueTree KiruLoopData::createDefaultTree()
{
    KiruLoopData loop;
    loop.createNewTree();
    // The tree is reference-counted, so it outlives the local wrapper.
    return loop.getTree();
}

juce::String KiruLoopData::crcToText (uint32_t crc)
{
    return juce::String::toHexString (crc);
}

uint32_t KiruLoopData::crcFromText (const juce::String& text)
{
    return static_cast<uint32_t> (text.getHexValue32());
}

void KiruLoopData::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    // A tree's listeners also hear changes in its subtrees; those are not this loop's properties.
    if (changedTree != tree)
        return;

    // These two are handled apart because their callbacks take another type than the tree stores.
    if (property == Ids::nBars)
    {
        // Only the low 16 bits are passed on: a stored 65537 arrives as 1.
        if (onNBarsChanged) onNBarsChanged (static_cast<uint16_t> (getNBars() & 0xffff));
    }
    else if (property == Ids::eventDataCrc)
    {
        if (onEventDataCrcChanged) onEventDataCrcChanged (getEventDataCrc());
    }
    else
    {
        writeIndex.dispatch (property, onWriteIndexChanged)
            || recordStartTime.dispatch (property, onRecordStartTimeChanged)
            || recordStopTime.dispatch (property, onRecordStopTimeChanged)
            || lastEventTime.dispatch (property, onLastEventTimeChanged)
            || eventData.dispatch (property, onEventDataChanged);
    }
}

void KiruLoopData::initialiseNewTree()
{
    writeIndex.writeDefault (false);
    recordStartTime.writeDefault (false);
    recordStopTime.writeDefault (false);
    lastEventTime.writeDefault (false);
    nBars.writeDefault (false);
    eventData.writeDefault (false);
    eventDataCrc.writeDefault (false);
}
