// Feeds arbitrary text to the safe XML reader and checks what must hold for any input: a text it
// lets through parses without recursing past its depth limit (a deep text would overflow the
// stack here) and nests no element deeper than the limit; a text it refuses is never given to
// the parser. Inputs run to 64 KiB, so that deep and entity-laden texts are reached.

#include "shell/SafeXmlReader.h"

#include <cstdint>
#include <cstdlib>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }

    // Text is held as children too, but the parser does not recurse into it.
    int depthOf (const juce::XmlElement& element, int depth = 1)
    {
        int deepest = depth;

        for (auto* child : element.getChildIterator())
            if (! child->isTextElement())
                deepest = std::max (deepest, depthOf (*child, depth + 1));

        return deepest;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    const auto checked = SafeXmlReader::check (text, size);
    const auto asString = juce::String::fromUTF8 (text, (int) size);

    juce::String whyNot;
    const auto element = SafeXmlReader::parse (asString, whyNot);

    if (element != nullptr)
    {
        check (whyNot.isEmpty());
        check (depthOf (*element) <= SafeXmlReader::maxDepth);
    }
    else
    {
        check (whyNot.isNotEmpty());
    }

    // The raw bytes and their text agree wherever the text kept every byte.
    if (asString.getNumBytesAsUTF8() == size && checked.failed())
        check (element == nullptr);

    return 0;
}
