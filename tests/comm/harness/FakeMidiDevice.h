#pragma once

#include "FakeMidiSystem.h"

#include "comm/VeltCommPacket.h"
#include "comm/VeltCommParser.h"
#include "comm/VeltCommSysEx.h"

#include <optional>

/**
    The device's side of a MIDI link on the scripted MIDI system: serve reads what the program
    sent to the device's output since the last call, answers each packet through `answer` (none:
    no answer) and delivers the answers to the device's input, in framing variant 2. Call it on the
    message thread, for example from a wait's condition.
*/
class FakeMidiDevice
{
public:
    using Bytes = std::vector<std::uint8_t>;
    using Answer = std::function<std::optional<Bytes> (const Bytes& payload, std::uint8_t sequence)>;

    FakeMidiDevice (FakeMidiSystem& systemToUse, juce::String deviceId)
        : system (systemToUse), id (std::move (deviceId))
    {
        parser.packetCallback = [this] (const std::uint8_t* payload, std::uint16_t length, std::uint8_t sequence)
        {
            packets.push_back ({ Bytes (payload, payload + length), sequence });
        };
    }

    Answer answer;

    /** Answers everything new; returns the number of packets received in all. */
    size_t serve()
    {
        const auto messages = system.sentTo ("out-" + id);

        for (; seen < messages.size(); ++seen)
        {
            const auto& message = messages[seen];

            if (! message.isSysEx())
                continue;

            const auto frame = VeltCommSysEx::unpackMessageData (message.getSysExData(), (size_t) message.getSysExDataSize());
            const auto before = packets.size();
            parser.reset();
            parser.parse (frame.data(), frame.size());

            for (auto i = before; i < packets.size(); ++i)
                if (answer)
                    if (auto reply = answer (packets[i].first, packets[i].second))
                        deliver (*reply, packets[i].second);
        }

        return packets.size();
    }

    const std::vector<std::pair<Bytes, std::uint8_t>>& getPackets() const   { return packets; }

private:
    void deliver (const Bytes& payload, std::uint8_t sequence)
    {
        VeltCommPacket packet;
        packet.build (sequence, payload.data(), (std::uint16_t) payload.size(), 2);
        const auto sysex = VeltCommSysEx::makeMessage (packet.getData(), packet.getTotalLength(), 2);
        system.deliver ("in-" + id, juce::MidiMessage (sysex.data(), (int) sysex.size()));
    }

    FakeMidiSystem& system;
    const juce::String id;
    VeltCommParser parser;
    size_t seen = 0;
    std::vector<std::pair<Bytes, std::uint8_t>> packets;
};
