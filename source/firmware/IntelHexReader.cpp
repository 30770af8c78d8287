#include "firmware/IntelHexReader.h"

#include <cstring>

namespace
{
    int hexDigit (char c) noexcept
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    }

    // The byte at two hex digits; false when either is no hex digit.
    bool readByte (const char* p, juce::uint8& out) noexcept
    {
        const auto high = hexDigit (p[0]), low = hexDigit (p[1]);

        if (high < 0 || low < 0)
            return false;

        out = (juce::uint8) ((high << 4) | low);
        return true;
    }

    constexpr size_t recordOverhead = 11;   // ":", count, address, type, checksum
}

bool IntelHexReader::parse (const juce::MemoryBlock& fileBytes)
{
    return parse (static_cast<const char*> (fileBytes.getData()), fileBytes.getSize());
}

bool IntelHexReader::parse (const char* text, size_t size)
{
    startSegmentAddress = startLinearAddress = 0;
    extendedSegmentAddress = extendedLinearAddress = 0;
    clear();

    if (size == 0 || text[0] != ':')
        return false;

    std::vector<juce::uint8>* current = nullptr;
    bool discarding = false;                // continuing a record that found its start taken
    juce::uint64 expectedNext = ~(juce::uint64) 0;
    size_t pos = 0;

    while (pos < size)
    {
        const auto remaining = size - pos;
        const char* record = text + pos;

        if (remaining < recordOverhead)
            return false;

        juce::uint8 count, addressHigh, addressLow, type;

        if (! readByte (record + 1, count) || ! readByte (record + 3, addressHigh)
             || ! readByte (record + 5, addressLow) || ! readByte (record + 7, type))
            return false;

        const auto length = recordOverhead + 2 * (size_t) count;

        if (remaining < length)
            return false;

        juce::uint8 sum = (juce::uint8) (count + addressHigh + addressLow + type);
        const char* payload = record + 9;

        const auto readPayload = [&] (size_t n, juce::uint32& value)
        {
            value = 0;

            for (size_t i = 0; i < n; ++i)
            {
                juce::uint8 b;

                if (i >= count || ! readByte (payload + 2 * i, b))
                    return false;

                sum = (juce::uint8) (sum + b);
                value = (value << 8) | b;
            }

            return true;
        };

        // Every payload byte into the sum, and into `sink` when there is one.
        const auto readData = [&] (std::vector<juce::uint8>* sink)
        {
            for (size_t i = 0; i < count; ++i)
            {
                juce::uint8 b;

                if (! readByte (payload + 2 * i, b))
                    return false;

                sum = (juce::uint8) (sum + b);

                if (sink != nullptr)
                    sink->push_back (b);
            }

            return true;
        };

        juce::uint32 value = 0;

        switch (type)
        {
            case 0x00:
            {
                const auto absolute = ((juce::uint64) extendedLinearAddress << 16) + (juce::uint64) ((addressHigh << 8) | addressLow);

                if (absolute + count > 0x100000000ull)
                    return false;

                if (absolute != expectedNext)
                {
                    current = nullptr;
                    discarding = false;

                    for (auto& [start, bytes] : segments)
                    {
                        if ((juce::uint64) start + bytes.size() == absolute)
                        {
                            current = &bytes;
                            break;
                        }
                    }

                    if (current == nullptr)
                    {
                        const auto [it, inserted] = segments.try_emplace ((juce::uint32) absolute);
                        current = inserted ? &it->second : nullptr;
                        discarding = ! inserted;
                    }
                }

                if (! readData (discarding ? nullptr : current))
                    return false;

                expectedNext = absolute + count;
                break;
            }

            case 0x01:
                if (length == recordOverhead && std::memcmp (record, ":00000001FF", recordOverhead) == 0)
                    return true;

                if (! readData (nullptr))
                    return false;

                break;

            case 0x02:
                if (! readPayload (2, value) || value != 0)
                    return false;

                extendedSegmentAddress = (juce::uint16) value;
                break;

            case 0x03:
                if (! readPayload (4, value))
                    return false;

                startSegmentAddress = value;
                break;

            case 0x04:
                if (! readPayload (2, value))
                    return false;

                extendedLinearAddress = (juce::uint16) value;
                break;

            case 0x05:
                if (! readPayload (4, value))
                    return false;

                startLinearAddress = value;
                break;

            default:
                return false;
        }

        juce::uint8 checksum;

        if (! readByte (record + 9 + 2 * (size_t) count, checksum) || (juce::uint8) (sum + checksum) != 0)
            return false;

        pos += length;

        if (pos < size && text[pos] != ':')
        {
            const void* next = std::memchr (text + pos, ':', size - pos);

            if (next == nullptr)
                break;

            pos = (size_t) (static_cast<const char*> (next) - text);
        }
    }

    return false;
}

void IntelHexReader::forEachSegment (const std::function<void (juce::uint32, const juce::uint8*, juce::uint32)>& callback) const
{
    for (const auto& [start, bytes] : segments)
        callback (start, bytes.data(), (juce::uint32) bytes.size());
}

std::vector<juce::uint8> IntelHexReader::readBytes (juce::uint32 address, size_t maxCount) const
{
    for (const auto& [start, bytes] : segments)
    {
        if (start <= address && (juce::uint64) start + bytes.size() > address)
        {
            const auto offset = (size_t) (address - start);
            const auto n = juce::jmin (maxCount, bytes.size() - offset);
            return { bytes.begin() + (std::ptrdiff_t) offset, bytes.begin() + (std::ptrdiff_t) (offset + n) };
        }
    }

    return {};
}

void IntelHexReader::clear()
{
    segments.clear();
}
