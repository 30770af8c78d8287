#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/**
    The one reader of XML documents that come from outside: library files, the settings files,
    the firmware feed, sample-set files.

    The program's own documents are plain: elements, attributes, text, comments, processing
    instructions, CDATA, character references and the five predefined entities. A document with
    anything more is refused before a parser sees it: text that is not valid UTF-8, a DOCTYPE (and with it every entity
    declaration, internal or external), a reference to any other named entity, elements nested
    deeper than maxDepth (the parsers recurse per level), or more bytes than the caller allows.
    A document is always parsed from its text, never from a file, so the parser has no way to open
    anything else.

    Each refusal of a file is logged under the caller's log source with the path and the reason.
    Stateless: safe on any thread.
*/
class SafeXmlReader
{
public:
    static constexpr int maxDepth = 512;

    /** Ok when the text may be given to a parser; otherwise why not ("it declares a document
        type", "it refers to the entity \"a\"", "it nests elements more than 512 levels deep"). */
    static juce::Result check (const char* utf8, size_t numBytes, int depthLimit = maxDepth);
    static juce::Result check (const juce::String& text, int depthLimit = maxDepth);

    /** The text of a document's bytes: UTF-8 (after a byte-order mark, if there is one), or
        UTF-16 of either byte order that begins with its byte-order mark. Anything else fails with
        why: "it is not valid UTF-8", "it is not valid UTF-16", "it is UTF-16 without a byte-order
        mark", "it holds a zero byte" (text stops there for every reader after this one). */
    static juce::Result decodeText (const void* data, size_t numBytes, juce::String& text);

    /** The root element of a text that passes check and parses; else nullptr and `whyNot`. */
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String& whyNot);

    /** The root element of a regular file of at most maxBytes whose text (decodeText) passes
        check and parses;
        else nullptr, with the refusal logged as
            <logSource>: Refused "<path>": <reason>
        A missing file gives nullptr and logs nothing. */
    static std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::int64 maxBytes,
                                                        const juce::String& logSource);

    /** As parseFile, but also gives the reason (empty for a missing file) to the caller. */
    static std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::int64 maxBytes,
                                                        const juce::String& logSource, juce::String& whyNot);
};
