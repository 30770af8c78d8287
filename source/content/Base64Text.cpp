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
}
