#pragma once

#include "shell/TreeProperty.h"

#include <cstdint>
#include <functional>

/**
    One recorded loop of one part: the device looper's metadata and a copy of its event memory, in
    a "LoopData" tree. Songs hold one per part; the device tree holds one per mode and tells them
    apart by a "mode" property of its own.

    The times and the write index are the looper's own values, carried unchanged. eventData is the
    looper's raw event memory as base64 text (empty: no loop). eventDataCrc is the device's 32-bit
    checksum of the loop as lower-case hexadecimal without leading zeros; exactly "ffffffff" means
    the part has no loop.

    Setters never notify this wrapper (so the device link does not hear what it has just stored);
    every other listener of the tree does. The wrapper listens to its tree from construction.
*/
class KiruLoopData : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType        { "LoopData" };
        static inline const juce::Identifier writeIndex      { "writeIndex" };
        static inline const juce::Identifier recordStartTime { "recordStartTime" };
        static inline const juce::Identifier recordStopTime  { "recordStopTime" };
        static inline const juce::Identifier lastEventTime   { "lastEventTime" };
        static inline const juce::Identifier nBars           { "nBars" };
        static inline const juce::Identifier eventData       { "eventData" };
        static inline const juce::Identifier eventDataCrc    { "eventDataCrc" };
        static inline const juce::Identifier mode            { "mode" };
    };

    /** The checksum text of a part without a loop. */
    static inline const juce::String noLoopCrcText { "ffffffff" };

    KiruLoopData();

    /** A new parentless "LoopData" tree holding the defaults. */
    static juce::ValueTree createDefaultTree();

    int getWriteIndex() const                           { return writeIndex.get(); }
    int getRecordStartTime() const                      { return recordStartTime.get(); }
    int getRecordStopTime() const                       { return recordStopTime.get(); }
    int getLastEventTime() const                        { return lastEventTime.get(); }
    int getNBars() const                                { return nBars.get(); }
    juce::String getEventData() const                   { return eventData.get(); }
    uint32_t getEventDataCrc() const                    { return crcFromText (eventDataCrc.get()); }

    /** False only for the exact text "ffffffff" (upper-case digits count as set). */
    bool isEventDataCrcSet() const                      { return eventDataCrc.get() != noLoopCrcText; }

    void setWriteIndex (int value)                      { writeIndex.set (value, false); }
    void setRecordStartTime (int value)                 { recordStartTime.set (value, false); }
    void setRecordStopTime (int value)                  { recordStopTime.set (value, false); }
    void setLastEventTime (int value)                   { lastEventTime.set (value, false); }
    void setNBars (uint16_t bars)                       { nBars.set (static_cast<int> (bars), false); }   // stored zero-extended
    void setEventData (const juce::String& base64)      { eventData.set (base64, false); }
    void setEventDataCrc (uint32_t crc)                 { eventDataCrc.set (crcToText (crc), false); }

    /** Lower-case hexadecimal digits from the highest non-zero nibble down; 0 gives "0". */
    static juce::String crcToText (uint32_t crc);
    /** Every hexadecimal digit of the text (either case) shifted in from the right, every other
        character skipped; only the last eight digits count. The empty text gives 0. */
    static uint32_t crcFromText (const juce::String& text);

    // Called only when set, with the value read back from the tree.
    std::function<void (int)> onWriteIndexChanged;
    std::function<void (int)> onRecordStartTimeChanged;
    std::function<void (int)> onRecordStopTimeChanged;
    std::function<void (int)> onLastEventTimeChanged;
    std::function<void (uint16_t)> onNBarsChanged;
    std::function<void (const juce::String&)> onEventDataChanged;
    std::function<void (uint32_t)> onEventDataCrcChanged;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override;

private:
    TreeProperty<int> writeIndex            { *this, Ids::writeIndex, 0 };
    TreeProperty<int> recordStartTime       { *this, Ids::recordStartTime, 0 };
    TreeProperty<int> recordStopTime        { *this, Ids::recordStopTime, 0 };
    TreeProperty<int> lastEventTime         { *this, Ids::lastEventTime, 0 };
    TreeProperty<int> nBars                 { *this, Ids::nBars, 0 };
    TreeProperty<juce::String> eventData    { *this, Ids::eventData };
    TreeProperty<juce::String> eventDataCrc { *this, Ids::eventDataCrc, noLoopCrcText };
};
