#include "content/Base64Text.h"

namespace Base64Text
{
    juce::String encode (const void* data, size_t numBytes)
    {
        if (numBytes == 0)
            return {};

        return juce::Base64::toBase64 (data, numBytes);
    }

    juce::String encode (const std::vector<uint8_t>& bytes)
    {
        return encode (bytes.data(), bytes.size());
    }

    std::vector<uint8_t> decode (const juce::String& text)
    {
        // juce::Base64 keeps what it wrote before an invalid character and reports the failure;
        // a partial record is the reader's to handle, so the result is used either way.
        juce::MemoryOutputStream stream;
        juce::Base64::convertFromBase64 (stream, text);

        const auto* begin = static_cast<const uint8_t*> (stream.getData());
        return std::vector<uint8_t> (begin, begin + stream.getDataSize());
    }

    std::optional<std::vector<uint8_t>> decodeStrict (const juce::String& text)
    {
        const auto sextet = [] (juce::juce_wchar c) -> int
        {
            if (c >= 'A' && c <= 'Z') return static_cast<int> (c - 'A');
            if (c >= 'a' && c <= 'z') return static_cast<int> (c - 'a') + 26;
            if (c >= '0' && c <= '9') return static_cast<int> (c - '0') + 52;
            if (c == '+') return 62;
            if (c == '/') return 63;
            return -1;
        };

        // By byte: String::operator[] walks the UTF-8 text from its start, which made a decode of
        // a file's worth of text quadratic. Base64 is ASCII, so any other byte is refused anyway.
        const auto* raw = text.toRawUTF8();
        const auto length = static_cast<int> (text.getNumBytesAsUTF8());

        if (length % 4 != 0)
            return std::nullopt;

        int padding = 0;

        if (length > 0 && raw[length - 1] == '=')
            padding = (raw[length - 2] == '=') ? 2 : 1;

        std::vector<uint8_t> bytes;
        bytes.reserve (static_cast<size_t> (length / 4 * 3));
        uint32_t bits = 0;
        int numBits = 0;

        for (int i = 0; i < length - padding; ++i)
        {
            const auto value = sextet (static_cast<juce::juce_wchar> (static_cast<unsigned char> (raw[i])));

            if (value < 0)
                return std::nullopt;

            bits = (bits << 6) | static_cast<uint32_t> (value);
            numBits += 6;

            if (numBits >= 8)
            {
                numBits -= 8;
                bytes.push_back (static_cast<uint8_t> ((bits >> numBits) & 0xffu));
            }
        }

        return bytes;
    }
}
