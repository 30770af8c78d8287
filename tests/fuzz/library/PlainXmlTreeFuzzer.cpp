// Feeds arbitrary text to the plain XML reader and checks what must hold for any input: where it
// gives a tree, JUCE's own parser gives the same tree (types, properties in order with their
// values, children in order), and where JUCE's parser gives nothing, so does the reader. Reads
// past the text's end show up under AddressSanitizer.

#include "library/PlainXmlTreeReader.h"

#include <cstdint>
#include <cstdlib>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }

    void checkSame (const juce::ValueTree& ours, const juce::ValueTree& theirs)
    {
        check (ours.getType() == theirs.getType());
        check (ours.getNumProperties() == theirs.getNumProperties());

        for (int i = 0; i < ours.getNumProperties(); ++i)
        {
            const auto name = ours.getPropertyName (i);
            check (name == theirs.getPropertyName (i));
            check (ours[name].toString() == theirs[name].toString());
            check (ours[name].isString() == theirs[name].isString());
        }

        check (ours.getNumChildren() == theirs.getNumChildren());

        for (int i = 0; i < ours.getNumChildren(); ++i)
            checkSame (ours.getChild (i), theirs.getChild (i));
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    const auto ours = PlainXmlTreeReader::read (text);

    if (! ours.has_value())
        return 0;

    const auto element = juce::parseXML (text);
    check (element != nullptr);
    checkSame (*ours, juce::ValueTree::fromXml (*element));
    return 0;
}
