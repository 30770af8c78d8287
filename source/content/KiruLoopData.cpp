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
    return loop.getTree();
}

int KiruLoopData::getWriteIndex() const             { return getInt (Ids::writeIndex); }
int KiruLoopData::getRecordStartTime() const        { return getInt (Ids::recordStartTime); }
int KiruLoopData::getRecordStopTime() const         { return getInt (Ids::recordStopTime); }
int KiruLoopData::getLastEventTime() const          { return getInt (Ids::lastEventTime); }
int KiruLoopData::getNBars() const                  { return getInt (Ids::nBars); }
juce::String KiruLoopData::getEventData() const     { return getString (Ids::eventData); }
uint32_t KiruLoopData::getEventDataCrc() const      { return crcFromText (getString (Ids::eventDataCrc)); }

bool KiruLoopData::isEventDataCrcSet() const
{
    return getString (Ids::eventDataCrc) != noLoopCrcText;
}

void KiruLoopData::setWriteIndex (int value)                    { setInt (value, Ids::writeIndex, false); }
void KiruLoopData::setRecordStartTime (int value)               { setInt (value, Ids::recordStartTime, false); }
void KiruLoopData::setRecordStopTime (int value)                { setInt (value, Ids::recordStopTime, false); }
void KiruLoopData::setLastEventTime (int value)                 { setInt (value, Ids::lastEventTime, false); }
void KiruLoopData::setNBars (uint16_t bars)                     { setInt (static_cast<int> (bars), Ids::nBars, false); }
void KiruLoopData::setEventData (const juce::String& base64)    { setString (base64, Ids::eventData, false); }
void KiruLoopData::setEventDataCrc (uint32_t crc)               { setString (crcToText (crc), Ids::eventDataCrc, false); }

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
    if (changedTree != tree)
        return;

    if (property == Ids::writeIndex)
    {
        if (onWriteIndexChanged) onWriteIndexChanged (getWriteIndex());
    }
    else if (property == Ids::recordStartTime)
    {
        if (onRecordStartTimeChanged) onRecordStartTimeChanged (getRecordStartTime());
    }
    else if (property == Ids::recordStopTime)
    {
        if (onRecordStopTimeChanged) onRecordStopTimeChanged (getRecordStopTime());
    }
    else if (property == Ids::lastEventTime)
    {
        if (onLastEventTimeChanged) onLastEventTimeChanged (getLastEventTime());
    }
    else if (property == Ids::nBars)
    {
        if (onNBarsChanged) onNBarsChanged (static_cast<uint16_t> (getNBars() & 0xffff));
    }
    else if (property == Ids::eventData)
    {
        if (onEventDataChanged) onEventDataChanged (getEventData());
    }
    else if (property == Ids::eventDataCrc)
    {
        if (onEventDataCrcChanged) onEventDataCrcChanged (getEventDataCrc());
    }
}

void KiruLoopData::initialiseNewTree()
{
    setInt (0, Ids::writeIndex, false);
    setInt (0, Ids::recordStartTime, false);
    setInt (0, Ids::recordStopTime, false);
    setInt (0, Ids::lastEventTime, false);
    setInt (0, Ids::nBars, false);
    setString ({}, Ids::eventData, false);
    setString (noLoopCrcText, Ids::eventDataCrc, false);
}
