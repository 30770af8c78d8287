/*
 * Pulls tempo, time signature, key, text and end time out of MIDI tracks, one track per call of a
 * visitor. The tempo, time-signature and key visitors share one search, which decodes each message
 * as a meta event and offers those of the right type and length to a small function that accepts
 * or refuses them. The text visitor decodes for itself, as it takes a range of types, and the
 * end-time visitor looks at time stamps alone. Each visitor holds a reference to the caller's
 * variable, so that variable must outlive it.
 */
#include "library/MidiMetaEventReaders.h"

#include <cmath>
#include <optional>

namespace MidiMetaEvents
{
    namespace
    {
        // The data of one meta event: where it starts and how many of its bytes lie in the event.
        struct MetaData
        {
            int type;
            const juce::uint8* bytes;
            int available;
        };

        // The result points into the message's own bytes, so it is valid only as long as the
        // message is.
        std::optional<MetaData> readMeta (const juce::MidiMessage& message)
        {
            const auto* raw = message.getRawData();
            const int size = message.getRawDataSize();

            if (size < 2 || raw[0] != 0xff)
                return std::nullopt;

            int count = 0;
            int start = 2;
            bool counted = false;

            for (int i = 2; i < juce::jmin (size, 6); ++i)
            {
                // Each byte adds seven low bits: 0x81 0x00 gives (1 << 7) | 0 = 128.
                count = (count << 7) | (raw[i] & 0x7f);

                if ((raw[i] & 0x80) == 0)
                {
                    start = i + 1;
                    counted = true;
                    break;
                }
            }

            const int inMessage = juce::jmax (0, size - start);
            // A count larger than what the message holds is cut to the bytes present; without a
            // complete count, everything after the type byte is taken as data.
            return MetaData { raw[1], raw + juce::jmin (start, size), counted ? juce::jmin (count, inMessage) : inMessage };
        }

        // The first event of the type with at least `needed` data bytes that `take` accepts.
        template <typename Take>
        bool findFirst (const juce::MidiMessageSequence* track, int type, int needed, Take&& take)
        {
            if (track == nullptr)
                return false;

            // The length is checked before `take` runs, so `take` may index the first `needed`
            // bytes unchecked. A refusal moves on to the next event.
            for (const auto* held : *track)
                if (const auto meta = readMeta (held->message); meta && meta->type == type && meta->available >= needed)
                    if (take (*meta))
                        return true;

            return false;
        }

        // Both tables are indexed by the signed count of sharps plus 7, so no sharps or flats
        // (index 7) gives C major or A minor.
        const char* const majorTonics[] = { "C Flat", "G Flat", "D Flat", "A Flat", "E Flat", "B Flat", "F", "C",
                                            "G", "D", "A", "E", "B", "F Sharp", "C Sharp" };
        const char* const minorTonics[] = { "A Flat", "E Flat", "B Flat", "F", "C", "G", "D", "A",
                                            "E", "B", "F Sharp", "C Sharp", "G Sharp", "D Sharp", "A Sharp" };
    }

    TrackVisitor findTempo (double& beatsPerMinute)
    {
        return [&beatsPerMinute] (const juce::MidiMessageSequence* track)
        {
            // The search returns true when it finds something, while a visitor returns true to go
            // on, hence the negation.
            return ! findFirst (track, 0x51, 3, [&] (const MetaData& meta)
            {
                // The three bytes are big-endian: 07 A1 20 is 500000 microseconds a beat, which
                // gives 120 beats per minute.
                const auto microseconds = (meta.bytes[0] << 16) | (meta.bytes[1] << 8) | meta.bytes[2];

                if (microseconds == 0)
                    return false;

                beatsPerMinute = std::trunc (60.0 / (microseconds / 1000000.0) * 100.0) / 100.0;
                return true;
            });
        };
    }

    TrackVisitor findTimeSignature (int& numerator, int& denominator)
    {
        return [&numerator, &denominator] (const juce::MidiMessageSequence* track)
        {
            return ! findFirst (track, 0x58, 2, [&] (const MetaData& meta)
            {
                // 2 to the 31st and beyond leave an int.
                if (meta.bytes[1] > 30)
                    return false;

                numerator = meta.bytes[0];
                // The second byte is an exponent: data 6, 3 reads as 6/8.
                denominator = 1 << meta.bytes[1];
                return true;
            });
        };
    }

    TrackVisitor findKeySignatureName (juce::String& name)
    {
        return [&name] (const juce::MidiMessageSequence* track)
        {
            return ! findFirst (track, 0x59, 2, [&] (const MetaData& meta)
            {
                // The cast restores the sign: 0xFD is -3, index 4, so E Flat major or C minor.
                const int sharpsOrFlats = static_cast<juce::int8> (meta.bytes[0]);
                const bool minor = meta.bytes[1] != 0;

                if (sharpsOrFlats >= -7 && sharpsOrFlats <= 7)
                    name = (minor ? minorTonics : majorTonics)[sharpsOrFlats + 7];

                name << (minor ? " Minor" : " Major");
                return true;
            });
        };
    }

    TrackVisitor findFirstTextEvent (juce::String& text)
    {
        return [&text] (const juce::MidiMessageSequence* track)
        {
            if (track == nullptr)
                return true;

            for (const auto* held : *track)
            {
                const auto meta = readMeta (held->message);

                if (! meta || meta->type < 1 || meta->type > 15)
                    continue;

                // The length is passed because the event's data has no terminating zero.
                text = meta->available == 0 || meta->bytes[0] == 0
                           ? juce::String()
                           : juce::String::fromUTF8 (reinterpret_cast<const char*> (meta->bytes), meta->available);
                // An empty text also counts as found and ends the walk.
                return false;
            }

            return true;
        };
    }

    TrackVisitor findLastEventTime (double& timeStamp)
    {
        return [&timeStamp] (const juce::MidiMessageSequence* track)
        {
            // The maximum starts from the caller's value, which carries over from track to track.
            if (track != nullptr)
                for (const auto* held : *track)
                    timeStamp = juce::jmax (timeStamp, held->message.getTimeStamp());

            return true;
        };
    }
}
