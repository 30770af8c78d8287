#include "library/PlainXmlTreeReader.h"

#include <cstring>
#include <limits>

std::optional<juce::ValueTree> PlainXmlTreeReader::read (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();

    // A text that is not valid UTF-8 (a damaged file) is JUCE's to read: its parser decodes the
    // characters, and a stray lead byte can swallow what follows it.
    if (! juce::CharPointer_UTF8::isValidString (raw, std::numeric_limits<int>::max()))
        return std::nullopt;

    return PlainXmlTreeReader (raw).readDocument();
}

bool PlainXmlTreeReader::isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || c == '_' || c == '-' || c == ':' || c == '.';
}

void PlainXmlTreeReader::skipWhiteSpace() noexcept
{
    // JUCE's white space in UTF-8 text: space and the controls 9 to 13.
    while (*input == ' ' || (*input >= 9 && *input <= 13))
        ++input;
}

std::string_view PlainXmlTreeReader::readName() noexcept
{
    const auto* start = input;

    while (isNameChar (*input))
        ++input;

    return { start, static_cast<size_t> (input - start) };
}

const juce::Identifier& PlainXmlTreeReader::identifierFor (std::string_view name)
{
    for (const auto& [text, identifier] : identifiers)
        if (text == name)
            return identifier;

    return identifiers.emplace_back (name, juce::Identifier (juce::String (name.data(), name.size()))).second;
}

std::optional<juce::ValueTree> PlainXmlTreeReader::readDocument()
{
    // White space and processing instructions (the declaration among them) before the root.
    for (;;)
    {
        skipWhiteSpace();

        if (input[0] != '<' || input[1] != '?')
            break;

        const auto* end = std::strstr (input + 2, "?>");

        if (end == nullptr)
            return std::nullopt;

        input = end + 2;
    }

    if (*input != '<')
        return std::nullopt;

    // Open elements, innermost last: no recursion, however deep the text nests.
    std::vector<juce::ValueTree> open;

    for (;;)
    {
        // At a "<" that starts an element.
        ++input;
        juce::ValueTree element;
        bool hasContent = false;

        if (! readStartTag (element, hasContent))
            return std::nullopt;

        if (hasContent)
        {
            open.push_back (std::move (element));
        }
        else if (open.empty())
        {
            return element;
        }
        else
        {
            open.back().appendChild (element, nullptr);
        }

        // Between elements: white space and end tags, until the next start tag.
        for (;;)
        {
            skipWhiteSpace();

            if (input[0] != '<')
                return std::nullopt;

            if (input[1] != '/')
                break;

            const auto* end = std::strchr (input, '>');

            if (end == nullptr)
                return std::nullopt;

            input = end + 1;
            auto closed = std::move (open.back());
            open.pop_back();

            if (open.empty())
                return closed;

            open.back().appendChild (closed, nullptr);
        }

        if (input[1] == '!' || input[1] == '?')
            return std::nullopt;
    }
}

juce::String PlainXmlTreeReader::valueText (const char* start, const char* end)
{
    // Small whole numbers fill most values of a library file: one shared text each, as equal
    // texts are anyway, rather than thousands of copies.
    constexpr int sharedNumbers = 1024;
    const auto length = end - start;

    if (length >= 1 && length <= 4 && (start[0] != '0' || length == 1))
    {
        int number = 0;
        auto* c = start;

        for (; c != end && *c >= '0' && *c <= '9'; ++c)
            number = number * 10 + (*c - '0');

        if (c == end && number < sharedNumbers)
        {
            static const auto texts = []
            {
                std::vector<juce::String> made;
                made.reserve (sharedNumbers);

                for (int i = 0; i < sharedNumbers; ++i)
                    made.emplace_back (i);

                return made;
            }();

            return texts[static_cast<size_t> (number)];
        }
    }

    return { juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (end) };
}

void PlainXmlTreeReader::trimProperties (juce::ValueTree& element)
{
    // A property list's first entry makes room for eight; a removal from one at most a third full
    // gives the spare room back. Most elements of a library file have two attributes, so this
    // takes a third off what a scanned library keeps in memory, most of which is such elements.
    const auto count = element.getNumProperties();

    if (count == 0 || count > 3)
        return;

    static const juce::Identifier spare { "#" };
    element.setProperty (spare, {}, nullptr);
    element.removeProperty (spare, nullptr);
}

bool PlainXmlTreeReader::readStartTag (juce::ValueTree& element, bool& hasContent)
{
    const auto tagName = readName();

    if (tagName.empty())
        return false;

    element = juce::ValueTree (identifierFor (tagName));

    for (;;)
    {
        skipWhiteSpace();

        if (input[0] == '/' && input[1] == '>')
        {
            input += 2;
            trimProperties (element);
            return true;
        }

        if (input[0] == '>')
        {
            ++input;
            hasContent = true;
            trimProperties (element);
            return true;
        }

        const auto name = readName();

        if (name.empty() || name.substr (0, 7) == "base64:")
            return false;

        skipWhiteSpace();

        if (*input != '=')
            return false;

        ++input;
        skipWhiteSpace();
        const auto quote = *input;

        if (quote != '"' && quote != '\'')
            return false;

        const auto* start = ++input;

        while (*input != quote && *input != '&' && *input != 0)
            ++input;

        if (*input != quote)
            return false;

        const auto& identifier = identifierFor (name);

        if (element.hasProperty (identifier))
            return false;

        element.setProperty (identifier, valueText (start, input), nullptr);
        ++input;
    }
}
