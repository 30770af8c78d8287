#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

/**
    Turns the XML text of a library file straight into a juce::ValueTree, without building a
    juce::XmlElement first. A scan reads thousands of files on a pool thread and keeps every tree:
    the element tree that juce::ValueTree::fromXml copies from would be freed between the trees
    that are kept, and the allocator's work with those scattered holes cost more than the parse.
    Element and attribute names, which repeat by the hundred in one file, are looked up in the
    global identifier pool once per file rather than twice per use. What the trees keep is made
    smaller too, as a large library's trees are most of what a first scan costs (memory that a
    fresh process must first touch): values that are small whole numbers share one text each,
    and an element's few properties give back the spare room of their list.

    It takes the plain form the program writes and nothing else: an optional "<?xml ... ?>"
    declaration (or other processing instructions) and white space before the root, elements with
    quoted attributes, white space between them, and end tags (whose names, as JUCE's parser does,
    are not compared); whatever follows the root is ignored. Anything else (comments, CDATA, text,
    a DOCTYPE, "&" in a value, an attribute twice or one named "base64:...", a name of other than
    ASCII letters, digits, "_", "-", ":" and ".", a missing end, a text that is not valid UTF-8)
    gives no answer, and the caller
    parses the text with juce::XmlDocument. So for any text it gives either nothing or exactly the
    tree juce::ValueTree::fromXml (*juce::parseXML (text)) would give.

    Stateless apart from one call's own data and the shared number texts (made once, never
    changed): safe on any thread.
*/
class PlainXmlTreeReader
{
public:
    /** The tree of the text, or nothing when the text is not of the plain form. */
    static std::optional<juce::ValueTree> read (const juce::String& text);

private:
    explicit PlainXmlTreeReader (const char* text) noexcept : input (text) {}

    std::optional<juce::ValueTree> readDocument();
    /** Reads "<name attributes" up to and including "/>" or ">"; false when it is not plain. */
    bool readStartTag (juce::ValueTree& element, bool& hasContent);
    std::string_view readName() noexcept;
    /** The text of a value; equal to a copy of the characters. */
    static juce::String valueText (const char* start, const char* end);
    /** Gives back the room an element's few properties do not use. */
    static void trimProperties (juce::ValueTree& element);
    const juce::Identifier& identifierFor (std::string_view name);
    void skipWhiteSpace() noexcept;

    /** The characters a name may have in the plain form: ASCII letters, digits, "_", "-", ":", ".". */
    static bool isNameChar (char c) noexcept;

    const char* input;
    std::vector<std::pair<std::string_view, juce::Identifier>> identifiers;
};
