/*
 * Turns part trees into loop records, loads them into the process-wide looper, then steps the
 * engine parts one after another and gathers what each tick emits into a sequence. All records are
 * read before the first is loaded, because every load needs the bar count of the longest loop.
 * Each record's name decides its looper slot, and the sequences are read back by slot number, so
 * their order doesn't depend on the order of the trees. The render lock covers the run from
 * reading to the last tick.
 */
#include "songmidi/SongMidiRender.h"

#include "content/Base64Text.h"
#include "content/KiruLoopData.h"
#include "device/KiruMode.h"
#include "looper/Looper.h"
#include "shell/VeltLogger.h"
#include "songmidi/MidiLooperWrapper.h"

#include <algorithm>
#include <vector>

namespace
{
    constexpr int numEngineParts = 4;
    // Room for 1365 three-byte messages from one tick.
    constexpr uint32_t outputBytes = 4096;
    constexpr int drumsLoopId = 3;

    struct LoopRecord
    {
        uint32_t loopId = looper::spareLoopId;
        looper::LoopInfo info;
        std::vector<uint8_t> bytes;
        juce::String name;
    };

    // Accepts either a mode tree or its loop child. Without a usable loop the record keeps its
    // name and slot but has no bytes, so the slot is still loaded, as empty.
    LoopRecord readLoopRecord (const juce::ValueTree& partTree)
    {
        using Ids = KiruLoopData::Ids;
        const bool loopAlone = partTree.hasType (Ids::treeType);
        const auto loop = loopAlone ? partTree : partTree.getChildWithName (Ids::treeType);
        const auto mode = loopAlone ? partTree.getParent() : partTree;

        LoopRecord record;
        record.name = mode["name"].toString();
        record.loopId = static_cast<uint32_t> (engineLoopIdFromName (record.name));

        // Checked as 64 bits before the narrowing to uint16_t below, where 65536 would turn into
        // 0.
        const auto bars = static_cast<juce::int64> (loop[Ids::nBars]);
        if (! loop.isValid() || bars < 0 || bars > 65535)
        {
            if (loop.isValid())
                VeltLogger::log ("SongMidiRender", "part " + record.name + ": nBars " + juce::String (bars)
                                                       + " is no loop length; rendered as no loop");
            return record;
        }

        // The header's times are the device's unsigned values, kept in the tree as signed ones.
        const auto writeIndex = static_cast<int> (loop[Ids::writeIndex]);
        // The cast goes through int to keep the bit pattern: a stored -1 becomes 4294967295.
        record.info.recordStartTime = static_cast<uint32_t> (static_cast<int> (loop[Ids::recordStartTime]));
        record.info.recordStopTime = static_cast<uint32_t> (static_cast<int> (loop[Ids::recordStopTime]));
        record.info.lastEventTime = static_cast<uint32_t> (static_cast<int> (loop[Ids::lastEventTime]));
        record.info.nBars = static_cast<uint16_t> (bars);

        record.bytes = Base64Text::decode (loop[Ids::eventData].toString());
        // A writeIndex of 10 with 6 decoded bytes uses 6, and -3 uses none; both are logged. A
        // writeIndex of 6 with 10 bytes drops the last 4 silently.
        const auto used = std::min<uint64_t> (writeIndex > 0 ? static_cast<uint64_t> (writeIndex) : 0, record.bytes.size());
        if (writeIndex < 0 || used != static_cast<uint64_t> (writeIndex))
            VeltLogger::log ("SongMidiRender", "part " + record.name + ": writeIndex " + juce::String (writeIndex)
                                                   + " with " + juce::String ((int) record.bytes.size())
                                                   + " bytes of events; " + juce::String ((int) used) + " used");
        record.bytes.resize (static_cast<size_t> (used));
        record.info.writeIndex = static_cast<uint32_t> (used);
        return record;
    }

    void load (LoopRecord& record, uint16_t songBars)
    {
        // The loop's own length gives way to the song's, so all parts have passes of equal length.
        record.info.nBars = songBars;
        const auto size = static_cast<uint32_t> (std::min<size_t> (record.bytes.size(), 0xFFFFFFFFu));
        if (! looper::looperLoadEvents (record.loopId, size, record.bytes.data()))
        {
            VeltLogger::log ("SongMidiRender", "part " + record.name + ": the looper refused "
                                                   + juce::String ((juce::int64) record.bytes.size())
                                                   + " bytes of events; rendered as an empty loop");
            // The header set next must not claim event bytes that the looper didn't take.
            record.info.writeIndex = 0;
        }
        if (! looper::looperSetLoopInfo (record.loopId, record.info))
            VeltLogger::log ("SongMidiRender", "part " + record.name + ": the looper refused the loop header");
    }

    // Each message fills three bytes of the buffer whatever its real length, so message i starts
    // at i * 3.
    void addMessages (juce::MidiMessageSequence& sequence, const uint8_t* out, uint32_t count, uint32_t loopId,
                      juce::int64 time)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            uint8_t bytes[3] { out[i * 3], out[i * 3 + 1], out[i * 3 + 2] };
            if (bytes[0] < 0x80 || bytes[0] >= 0xF0)
                continue;   // the looper writes channel messages only
            // The low four bits hold the channel counted from 0, so 9 is channel 10: 0x93 becomes
            // 0x99.
            if (loopId == drumsLoopId)
                bytes[0] = static_cast<uint8_t> ((bytes[0] & 0xF0) | 0x09);

            // A program change (0xC0) gives 2, which leaves the padding byte out of the message.
            const int length = juce::MidiMessage::getMessageLengthFromFirstByte (bytes[0]);
            sequence.addEvent (juce::MidiMessage (bytes, length, static_cast<double> (time)));
        }
    }
}

int engineLoopIdFromName (const juce::String& name)
{
    const auto mode = KiruMode::fromName (name);
    // The slots run opposite to the modes: Drums is mode 0 and gets slot 3, Lead is mode 3 and
    // gets slot 0.
    if (mode >= KiruMode::Drums && mode <= KiruMode::Lead)
        return 3 - static_cast<int> (mode);
    return static_cast<int> (looper::spareLoopId);
}

juce::Array<juce::MidiMessageSequence> renderSongToMidi (const juce::Array<juce::ValueTree>& partTrees, int repeatCount)
{
    // Taken again without blocking when this thread already holds it through a MidiLooperWrapper.
    const std::lock_guard<std::recursive_mutex> lock (MidiLooperWrapper::renderLock());

    std::vector<LoopRecord> records;
    records.reserve (static_cast<size_t> (partTrees.size()));
    uint16_t longest = 0;
    for (const auto& tree : partTrees)
    {
        records.push_back (readLoopRecord (tree));
        longest = std::max (longest, records.back().info.nBars);
    }

    if (! looper::looperSetSongBars (longest))
        VeltLogger::log ("SongMidiRender", "the looper is busy; the song length stays "
                                               + juce::String (looper::looperSongBars()) + " bars");

    for (auto& record : records)
        load (record, longest);

    juce::Array<juce::MidiMessageSequence> sequences;
    // Shared by all ticks: each tick's messages are copied into the sequence before the next call
    // overwrites them.
    std::vector<uint8_t> out (outputBytes);

    for (uint32_t j = 0; j < numEngineParts; ++j)
    {
        juce::MidiMessageSequence sequence;
        sequence.addEvent (juce::MidiMessage::textMetaEvent (3, KiruMode::getName (3 - static_cast<int> (j))), 0.0);

        looper::looperStartLoop (j);
        // Unsigned, so the test below also keeps passLength - 1 from wrapping round at zero.
        const uint32_t passLength = looper::looperGetSongLength();

        if (passLength >= 2 && repeatCount > 0)
        {
            juce::int64 offset = 0;
            uint8_t wrapped = 0;
            for (int pass = 0; pass < repeatCount; ++pass)
            {
                // Stops one tick short of the pass. With one bar, P is 1920: the first pass plays
                // ticks 0 to 1918 and the second begins at 1919.
                for (uint32_t t = 0; t + 1 < passLength; ++t)
                {
                    const auto count = looper::looperProcessTick (t, j, out.data(), outputBytes, wrapped);
                    addMessages (sequence, out.data(), count, j, offset + t);
                }

                if (pass == repeatCount - 1)
                {
                    // Stopping before the final tick is processed makes that tick deliver the note
                    // offs. For two passes of one bar they land at 1919 + 1919 = 3838.
                    looper::looperStopLoop (j);
                    const auto count = looper::looperProcessTick (passLength - 1, j, out.data(), outputBytes, wrapped);
                    addMessages (sequence, out.data(), count, j, offset + passLength - 1);
                }
                offset += passLength - 1;
            }
        }
        else
        {
            // The loop was started above, so it is stopped even when there is nothing to play.
            looper::looperStopLoop (j);
        }

        sequence.sort();
        // Pairing searches forward from each note on for its note off, so it needs the sorted
        // order.
        sequence.updateMatchedPairs();
        sequences.add (std::move (sequence));
    }

    return sequences;
}
