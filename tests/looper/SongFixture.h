#pragma once

#include "looper/LoopBuilder.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <string>
#include <vector>

/** Song part trees as song files hold them, and sequences flattened for comparison. */
namespace looptest
{
    /** A "Mode" tree named `name` with a "LoopData" child; writeIndex is the bytes given unless
        `writeIndex` says otherwise. The event bytes go in as base64 by JUCE's own encoder. */
    inline juce::ValueTree makePart (const juce::String& name, const std::vector<uint8_t>& bytes, int nBars,
                                     juce::int64 writeIndex = -2)
    {
        juce::ValueTree loop ("LoopData");
        loop.setProperty ("writeIndex", writeIndex == -2 ? static_cast<juce::int64> (bytes.size()) : writeIndex, nullptr);
        loop.setProperty ("recordStartTime", 0, nullptr);
        loop.setProperty ("recordStopTime", 0, nullptr);
        loop.setProperty ("lastEventTime", 0, nullptr);
        loop.setProperty ("nBars", nBars, nullptr);
        loop.setProperty ("eventData", juce::Base64::toBase64 (bytes.data(), bytes.size()), nullptr);
        loop.setProperty ("eventDataCrc", "0", nullptr);

        juce::ValueTree mode ("Mode");
        mode.setProperty ("name", name, nullptr);
        mode.setProperty ("quantizationMode", 0, nullptr);
        mode.setProperty ("volume", 200, nullptr);
        mode.appendChild (loop, nullptr);
        return mode;
    }

    struct Event
    {
        double time;
        std::vector<uint8_t> bytes;

        bool operator== (const Event&) const = default;
    };

    inline std::ostream& operator<< (std::ostream& os, const Event& e)
    {
        os << "{" << e.time << ":";
        for (auto b : e.bytes)
            os << " " << std::hex << int (b) << std::dec;
        return os << "}";
    }

    /** The channel messages of a sequence (the track name left out). */
    inline std::vector<Event> channelEvents (const juce::MidiMessageSequence& sequence)
    {
        std::vector<Event> events;
        for (const auto* holder : sequence)
        {
            const auto& m = holder->message;
            if (m.isMetaEvent())
                continue;
            const auto* raw = m.getRawData();
            events.push_back ({ m.getTimeStamp(), std::vector<uint8_t> (raw, raw + m.getRawDataSize()) });
        }
        return events;
    }

    inline std::vector<std::vector<Event>> allEvents (const juce::Array<juce::MidiMessageSequence>& sequences)
    {
        std::vector<std::vector<Event>> all;
        for (const auto& s : sequences)
            all.push_back (channelEvents (s));
        return all;
    }
}
