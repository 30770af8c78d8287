#include "shell/SafeXmlReader.h"

#include "shell/RegularFileReader.h"
#include "shell/VeltLogger.h"

#include <cstring>
#include <limits>
#include <string_view>

namespace
{
    bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_' || c == '-' || c == '.' || c == ':' || (unsigned char) c >= 0x80;
    }

    /** Walks a document's text once: a scanner, not a parser. Whatever it does not understand
        is left for the parser to refuse; it only finds what a parser must never see. */
    class Scanner
    {
    public:
        Scanner (std::string_view textToScan, int limit) : text (textToScan), depthLimit (limit) {}

        juce::Result run()
        {
            refuseInstructionsInsideTheRoot();

            while (at < text.size() && problem.isEmpty())
            {
                const char c = text[at];

                if (c == '<')
                    markup();
                else if (c == '&')
                    reference();
                else
                    ++at;
            }

            return problem.isEmpty() ? juce::Result::ok() : juce::Result::fail (problem);
        }

    private:
        bool startsWith (std::string_view prefix) const noexcept
        {
            return text.substr (at, prefix.size()) == prefix;
        }

        /** Moves past `end`; with mustEnd, markup that never ends is refused (JUCE's parser is
            not trusted with it). */
        void skipPast (std::string_view end, bool mustEnd = true)
        {
            const auto found = text.find (end, at);
            at = found == std::string_view::npos ? text.size() : found + end.size();

            if (found == std::string_view::npos && mustEnd)
                problem = "it ends inside markup";
        }

        /** JUCE's parser loops for ever on a processing instruction inside an element that text
            follows ("<r><?a?>b</r>"), and a scan of the markup can be led past one (a stray quote,
            a broken end tag), so none is taken after the first start tag: a plain search, which
            nothing in the text can hide it from. The program's files hold none there. */
        void refuseInstructionsInsideTheRoot()
        {
            for (size_t i = 0; i + 1 < text.size(); ++i)
            {
                const auto next = text[i + 1];

                // Whatever is not an instruction or a declaration opens (or ends) an element here,
                // whatever its name's bytes are.
                if (text[i] == '<' && next != '?' && next != '!')
                {
                    if (text.find ("<?", i) != std::string_view::npos)
                        problem = "it holds a processing instruction inside an element";

                    return;
                }
            }
        }

        /** After a processing instruction inside an element only markup may follow: JUCE's
            parser loops for ever on text there ("<r><?a?>b</r>"). */
        void refuseTextAfterInstruction()
        {
            auto next = at;

            while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text[next] == '\r' || text[next] == '\n'))
                ++next;

            if (next < text.size() && text[next] != '<')
                problem = "it holds text after a processing instruction inside an element";
        }

        void markup()
        {
            if (startsWith ("<!--"))          { at += 4; skipPast ("-->"); return; }
            if (startsWith ("<![CDATA["))     { at += 9; skipPast ("]]>"); return; }
            if (startsWith ("<?"))
            {
                at += 2;
                skipPast ("?>");

                if (depth > 0 && problem.isEmpty())
                    refuseTextAfterInstruction();

                return;
            }

            if (startsWith ("<!"))
            {
                problem = startsWith ("<!DOCTYPE") ? "it declares a document type" : "it holds a declaration";
                return;
            }

            if (startsWith ("</"))
            {
                --depth;
                at += 2;
                skipPast (">", false);
                return;
            }

            startTag();
        }

        void startTag()
        {
            ++at;
            char quote = 0;
            char last = 0;

            while (at < text.size() && problem.isEmpty())
            {
                const char c = text[at];

                if (c == '&')
                {
                    reference();
                    continue;
                }

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                    else if (c == '<')
                    {
                        // Never well-formed in a value, and JUCE's parser reads such a tag
                        // otherwise than this scan does.
                        problem = "it is not well-formed: \"<\" inside a tag";
                        return;
                    }
                }
                else if (c == '"' || c == '\'')
                {
                    // A quote only opens a value after "=": a stray one would hide the rest of
                    // the document from this scan ("<a'>" up to the next quote).
                    if (last != '=')
                    {
                        problem = "it is not well-formed: a quote outside an attribute value";
                        return;
                    }

                    quote = c;
                }
                else if (c == '<')
                {
                    // Never well-formed, and it would hide markup from this scan.
                    problem = "it is not well-formed: \"<\" inside a tag";
                    return;
                }
                else if (c == '>')
                {
                    ++at;

                    if (last != '/' && ++depth > depthLimit)
                        problem = "it nests elements more than " + juce::String (depthLimit) + " levels deep";

                    return;
                }

                if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                    last = c;

                ++at;
            }

            if (problem.isEmpty())
                problem = "it ends inside markup";
        }

        void reference()
        {
            const auto start = ++at;

            if (at < text.size() && text[at] == '#')
                return;   // a character reference

            while (at < text.size() && isNameChar (text[at]))
                ++at;

            if (at >= text.size() || text[at] != ';' || at == start)
                return;   // a stray "&": the parser decides

            const auto name = text.substr (start, at - start);

            if (name != "lt" && name != "gt" && name != "amp" && name != "quot" && name != "apos")
                problem = "it refers to the entity \"" + juce::String (juce::CharPointer_UTF8 (name.data()), name.size()) + "\"";
        }

        std::string_view text;
        int depthLimit;
        size_t at = 0;
        int depth = 0;
        juce::String problem;
    };
}

namespace
{
    juce::Result decodeUtf16 (const unsigned char* bytes, size_t numBytes, bool bigEndian, juce::String& text)
    {
        if (numBytes % 2 != 0)
            return juce::Result::fail ("it is not valid UTF-16: it ends inside a character");

        const auto unitAt = [bytes, bigEndian] (size_t i)
        {
            return (juce::uint32) (bigEndian ? (bytes[i] << 8) | bytes[i + 1] : bytes[i] | (bytes[i + 1] << 8));
        };

        juce::Array<juce::juce_wchar> characters;
        characters.ensureStorageAllocated ((int) (numBytes / 2) + 1);

        for (size_t i = 0; i < numBytes; i += 2)
        {
            auto unit = unitAt (i);

            if (unit == 0)
                return juce::Result::fail ("it holds a zero character");

            if (unit >= 0xdc00 && unit < 0xe000)
                return juce::Result::fail ("it is not valid UTF-16");

            if (unit >= 0xd800 && unit < 0xdc00)
            {
                const auto low = i + 3 < numBytes ? unitAt (i + 2) : 0u;

                if (low < 0xdc00 || low >= 0xe000)
                    return juce::Result::fail ("it is not valid UTF-16");

                unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                i += 2;
            }

            characters.add ((juce::juce_wchar) unit);
        }

        characters.add (0);
        text = juce::String (juce::CharPointer_UTF32 (characters.getRawDataPointer()));
        return juce::Result::ok();
    }
}

juce::Result SafeXmlReader::decodeText (const void* data, size_t numBytes, juce::String& text)
{
    text.clear();
    const auto* bytes = static_cast<const unsigned char*> (data);

    if (bytes == nullptr || numBytes == 0)
        return juce::Result::ok();

    if (numBytes >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
        return decodeUtf16 (bytes + 2, numBytes - 2, bytes[0] == 0xfe, text);

    if (numBytes >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
    {
        bytes += 3;
        numBytes -= 3;
    }

    if (std::memchr (bytes, 0, numBytes) != nullptr)
    {
        // "<" with a zero byte before or after it: what UTF-16 XML begins with.
        const auto utf16 = numBytes >= 2 && ((bytes[0] == '<' && bytes[1] == 0) || (bytes[0] == 0 && bytes[1] == '<'));
        return juce::Result::fail (utf16 ? "it is UTF-16 without a byte-order mark" : "it holds a zero byte");
    }

    if (numBytes > (size_t) std::numeric_limits<int>::max() || ! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (bytes), (int) numBytes))
        return juce::Result::fail ("it is not valid UTF-8");

    text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) numBytes);
    return juce::Result::ok();
}

juce::Result SafeXmlReader::check (const char* utf8, size_t numBytes, int depthLimit)
{
    // JUCE's parser steps through characters, and a broken sequence can make it step over the
    // markup it looks for (and loop for minutes).
    if (numBytes > (size_t) std::numeric_limits<int>::max() || ! juce::CharPointer_UTF8::isValidString (utf8, (int) numBytes))
        return juce::Result::fail ("it is not valid UTF-8");

    return Scanner ({ utf8, numBytes }, depthLimit).run();
}

juce::Result SafeXmlReader::check (const juce::String& text, int depthLimit)
{
    // Every byte up to the terminator, which is what the parser walks: a String made from broken
    // UTF-8 keeps its bytes, and getNumBytesAsUTF8 stops counting at the first sequence that
    // decodes to nothing, so it would leave the rest unchecked.
    const auto* raw = text.toRawUTF8();
    return check (raw, std::strlen (raw), depthLimit);
}

std::unique_ptr<juce::XmlElement> SafeXmlReader::parse (const juce::String& text, juce::String& whyNot)
{
    whyNot.clear();

    if (const auto checked = check (text); checked.failed())
    {
        whyNot = checked.getErrorMessage();
        return nullptr;
    }

    // Parsed from text: with no input source, the parser opens no other file.
    juce::XmlDocument document (text);
    auto element = document.getDocumentElement();

    if (element == nullptr)
        whyNot = document.getLastParseError().isNotEmpty() ? "it is not XML: " + document.getLastParseError()
                                                           : juce::String ("it is not XML");

    return element;
}

std::unique_ptr<juce::XmlElement> SafeXmlReader::parseFile (const juce::File& file, juce::int64 maxBytes,
                                                            const juce::String& logSource)
{
    juce::String whyNot;
    return parseFile (file, maxBytes, logSource, whyNot);
}

std::unique_ptr<juce::XmlElement> SafeXmlReader::parseFile (const juce::File& file, juce::int64 maxBytes,
                                                            const juce::String& logSource, juce::String& whyNot)
{
    whyNot.clear();

    if (! file.exists())
        return nullptr;

    juce::MemoryBlock bytes;
    juce::String text;
    auto result = RegularFileReader::load (file, maxBytes, bytes);

    if (result.wasOk())
        result = decodeText (bytes.getData(), bytes.getSize(), text);

    std::unique_ptr<juce::XmlElement> element;

    if (result.wasOk())
        element = parse (text, whyNot);
    else
        whyNot = result.getErrorMessage();

    if (element == nullptr)
        VeltLogger::log (logSource, "Refused \"" + file.getFullPathName() + "\": " + whyNot);

    return element;
}
