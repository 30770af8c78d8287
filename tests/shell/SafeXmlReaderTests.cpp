/*
 * Checks the XML reader that screens text before it is parsed and refuses constructs such as
 * document types, undeclared entities and deep nesting. One table of texts drives two tests: the
 * reader's own verdict, and a run of xmllint over the texts it accepts. The file test adds limits
 * on size and kind of file together with the logging, and the last test covers decoding bytes to
 * text. Refusals are compared by their exact wording, so a changed message has to be changed here
 * too.
 */
#include "shell/SafeXmlReader.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace
{
    // The outer r is a level of its own: nested (511) is 512 deep and still allowed, nested (512)
    // is 513 deep and refused. With an empty close and a self-closing open, the elements become
    // siblings and the depth stays at two.
    juce::String nested (int levels, const char* open = "<a>", const char* close = "</a>")
    {
        // Built as bytes: appending to a juce::String a hundred thousand times takes seconds.
        std::string text ("<r>");
        for (int i = 0; i < levels; ++i) text += open;
        for (int i = 0; i < levels; ++i) text += close;
        text += "</r>";
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    /** The bytes as a file's text holds them: JUCE keeps them as they are, broken or not (as
        String::fromUTF8 does, without its debug assertion). */
    template <size_t size>
    juce::String bytesOf (const char (&text)[size])
    {
        // The array's size counts the terminating zero, hence the - 1. Both ends are given, so the
        // length does not depend on decoding the text.
        return { juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + size - 1) };
    }

    struct TextCase { const char* name; juce::String text; const char* refusal; };   // refusal: nullptr when read

    // Where a text breaks several rules, the expected reason shows which one decides. A DOCTYPE is
    // named before the entities declared or used with it, and "<?xm" is refused for its place
    // inside an element but, in the prolog, for being cut short. Inside comments and CDATA the
    // same characters are plain text. In the last case 0xf0 opens a four-byte character, but a "t"
    // follows it.
    const TextCase textCases[] = {
        { "plain",                      "<?xml version=\"1.0\"?>\n<r a=\"1\"><c/></r>",                    nullptr },
        { "comments, CDATA, PI",        "<?pi <!x?><r><!-- <!DOCTYPE x> &e; --><![CDATA[<!ENTITY &x;]]>t</r>", nullptr },
        { "PI inside an element",       "<r><?x?> <b/><?y?></r>",                                            "it holds a processing instruction inside an element" },
        { "text after a PI inside",     "<r><?x?>x</r>",                                                    "it holds a processing instruction inside an element" },
        { "PI in a root of non-ASCII name", juce::String::fromUTF8 ("<\xc3\xa9t\xc3\xa9><?\"?>\n</\xc3\xa9t\xc3\xa9>"), "it holds a processing instruction inside an element" },
        { "PI behind a broken end tag", "<r><r></t; <?x a=\"?>\nc</r></r>",                                 "it holds a processing instruction inside an element" },
        { "predefined and numbers",     "<r a=\"&lt;&gt;&amp;&quot;&apos;&#13;&#x41;\">&amp;</r>",          nullptr },
        { "markup in a quoted value",   "<r a=\"x>y\" b='>/'>text</r>",                                    nullptr },
        { "as deep as allowed",         nested (511),                                                       nullptr },
        { "empty elements add no depth", nested (600, "<a/>", ""),                                          nullptr },
        { "one level too deep",         nested (512),                                                       "it nests elements more than 512 levels deep" },
        { "hundred thousand levels",    nested (100000),                                                    "it nests elements more than 512 levels deep" },
        { "internal entity",            "<!DOCTYPE r [<!ENTITY a \"&&&a;\">]><r>&a;</r>",                   "it declares a document type" },
        { "external entity",            "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>", "it declares a document type" },
        { "declaration without DOCTYPE", "<r><!ENTITY a \"x\"></r>",                                         "it holds a declaration" },
        { "undeclared entity in text",  "<r>&nbsp;</r>",                                                    "it refers to the entity \"nbsp\"" },
        { "entity in a value",          "<r a=\"x&lol9;\"/>",                                               "it refers to the entity \"lol9\"" },
        { "processing instruction cut short", "<r><?xm",                                                   "it holds a processing instruction inside an element" },
        { "prolog instruction cut short", "<?xm",                                                          "it ends inside markup" },
        { "comment cut short",          "<r><!-- never closed",                                             "it ends inside markup" },
        { "tag cut short",              "<r><a b=\"1\"",                                                   "it ends inside markup" },
        { "markup inside a tag",        "<r a=<!DOCTYPE x>/>",                                              "it is not well-formed: \"<\" inside a tag" },
        { "markup inside a value",      "<r a=\"<b>t\"/>",                                                  "it is not well-formed: \"<\" inside a tag" },
        { "a quote outside a value",    "<r><a'>t</a></r>",                                                "it is not well-formed: a quote outside an attribute value" },
        // Text read from a file keeps broken bytes, which the parser walks (and can loop on) past
        // the point where counting the text's characters stops.
        { "broken UTF-8 inside the text", bytesOf ("<r>a</&\xf0t;&#65;\"!&lt; =\"</r>"), "it is not valid UTF-8" },
    };

    // Holds no state of its own; it only gives the parameterised test its name and parameter type.
    class SafeXmlText : public ::testing::TestWithParam<TextCase> {};
}

TEST_P (SafeXmlText, RefusesWhatAParserMustNeverSee)
{
    const auto& c = GetParam();
    juce::String whyNot;
    const auto element = SafeXmlReader::parse (c.text, whyNot);

    if (c.refusal == nullptr)
    {
        // Has to be an ASSERT, since the next line uses the element.
        ASSERT_NE (element, nullptr) << whyNot;
        EXPECT_TRUE (element->hasTagName ("r"));
        EXPECT_TRUE (whyNot.isEmpty());
    }
    else
    {
        EXPECT_EQ (element, nullptr);
        EXPECT_EQ (whyNot, c.refusal);
    }
}

// The table is defined earlier in the same file, so it is already filled when the cases are taken
// from it during static initialisation.
INSTANTIATE_TEST_SUITE_P (Cases, SafeXmlText, ::testing::ValuesIn (textCases),
                          [] (const auto& testCase)
                          {
                              // GoogleTest accepts only letters, digits and underscores here, so
                              // "comments, CDATA, PI" becomes comments_CDATA_PI. The case names
                              // have to stay different after this, because duplicate test names
                              // are rejected.
                              return juce::String (testCase.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ")
                                  .replaceCharacter (' ', '_').toStdString();
                          });

TEST (SafeXmlReader, TheCheckAgreesWithAStandardParserOnDepthAndDoctype)
{
    // xmllint refuses entity loops and deep nesting in its own way; here it only confirms that
    // the texts the reader takes are well-formed XML.
    test::ScopedTestFolder folder;

    for (const auto& c : textCases)
    {
        // Refused texts are skipped: some of them are well-formed XML that the reader turns down
        // by its own rules, so xmllint's verdict would say nothing about them.
        if (c.refusal != nullptr)
            continue;

        const auto file = folder / "case.xml";
        ASSERT_TRUE (file.replaceWithText (c.text));
        // --noout keeps the document out of the output, --nonet forbids network access, and --huge
        // lifts the parser's built-in limits, which the text of 512 levels might otherwise meet.
        // An exit code of 0 means that it parsed.
        const auto lint = test::runProcess ({ SOLVANE_XMLLINT, "--noout", "--nonet", "--huge", file.getFullPathName() });
        EXPECT_EQ (lint.exitCode, 0) << c.name << ": " << lint.output;
    }
}

TEST (SafeXmlReader, FilesAreReadOnlyWhenRegularAndSmallEnoughAndEachRefusalIsLogged)
{
    test::ScopedTestFolder folder;
    const auto good = folder / "good.xml";
    ASSERT_TRUE (good.replaceWithText ("<r a=\"1\"/>"));
    const auto big = folder / "big.xml";
    // 2000 characters plus 9 of markup make 2009 bytes, over the limit of 1024 passed below,
    // although the XML itself is fine.
    ASSERT_TRUE (big.replaceWithText ("<r a=\"" + juce::String::repeatedString ("x", 2000) + "\"/>"));
    const auto fifo = folder / "fifo.xml";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    const auto zeros = folder / "zeros.xml";
    // The link leads to a device that never runs out of bytes and reports no useful size, so the
    // size limit alone would not stop it. Together with the link to the good file, it shows that
    // the target of a link decides and not the link.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zeros, true));
    const auto linkToGood = folder / "link.xml";
    ASSERT_TRUE (good.createSymbolicLink (linkToGood, true));
    const auto entity = folder / "entity.xml";
    ASSERT_TRUE (entity.replaceWithText ("<!DOCTYPE r [<!ENTITY a \"b\">]><r>&a;</r>"));

    struct Case { juce::File file; bool read; juce::String reason; };   // reason: empty when nothing is said
    // A missing file is neither read nor refused: the result is null and the reason stays empty,
    // which is how a caller can tell it from a file that was turned down.
    const Case cases[] = {
        { good,                   true,  {} },
        { linkToGood,             true,  {} },
        { big,                    false, "it is " + juce::String (big.getSize()) + " bytes, more than the 1024 allowed" },
        { fifo,                   false, "it is a FIFO, not a regular file" },
        { zeros,                  false, "it is a device, not a regular file" },
        { folder.get(),           false, "it is a folder, not a regular file" },
        { entity,                 false, "it declares a document type" },
        { folder / "missing.xml", false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName().toStdString());
        // A new capture for each file, so the counts below start at zero.
        test::ScopedLogCapture log;
        juce::String whyNot;
        const auto element = SafeXmlReader::parseFile (c.file, 1024, "Tests", whyNot);
        EXPECT_EQ (element != nullptr, c.read);

        if (c.reason.isEmpty())
        {
            EXPECT_EQ (log.count ("Refused"), 0);
            EXPECT_TRUE (whyNot.isEmpty()) << whyNot;
        }
        else
        {
            EXPECT_EQ (whyNot, c.reason);
            EXPECT_EQ (log.count ("(Tests) -> Refused \"" + c.file.getFullPathName() + "\": " + c.reason), 1)
                << log.lines().joinIntoString ("\n");
        }
    }
}

TEST (SafeXmlReader, TextIsUtf8OrUtf16WithItsByteOrderMark)
{
    // "<r a="é🎹"/>" in each form; the character outside the first plane is a surrogate pair in UTF-16.
    const juce::String text (juce::CharPointer_UTF8 ("<r a=\"\xc3\xa9\xf0\x9f\x8e\xb9\"/>"));
    const auto utf16 = [&text] (bool bigEndian, bool mark)
    {
        juce::MemoryOutputStream out;
        // Writes one 16-bit unit in the chosen byte order; the cast to short keeps the bits. The
        // mark goes through it as well, so 0xfeff comes out as fe ff or ff fe and tells the two
        // orders apart.
        const auto unit = [&] (juce::uint16 u) { bigEndian ? out.writeShortBigEndian ((short) u) : out.writeShort ((short) u); };
        if (mark)
            unit (0xfeff);
        // Goes unit by unit and not character by character, so the character outside the first
        // plane is written as its two surrogates, 0xd83c and 0xdfb9. The pointer refers to storage
        // owned by text, which outlives the loop.
        for (const auto* u = text.toUTF16().getAddress(); *u != 0; ++u)
            unit ((juce::uint16) *u);
        return out.getMemoryBlock();
    };
    // Takes ints because values such as 0xff do not fit a signed char and would be rejected as
    // narrowing in a braced list.
    const auto bytes = [] (std::initializer_list<int> values)
    {
        juce::MemoryBlock block;
        for (const auto v : values)
        {
            const auto byte = (char) v;
            block.append (&byte, 1);
        }
        return block;
    };
    // The byte count leaves out the terminating zero; with it, the text would be refused for
    // holding a zero byte.
    juce::MemoryBlock utf8 (text.toRawUTF8(), text.getNumBytesAsUTF8());
    juce::MemoryBlock marked ("\xef\xbb\xbf", 3);
    marked.append (utf8.getData(), utf8.getSize());

    struct Case { const char* name; juce::MemoryBlock bytes; const char* refusal; };
    // UTF-16 without a mark is full of zero bytes, yet it has to get its own reason and not the
    // one about a zero byte. The cut case has five bytes: the mark, "<" and half of the next unit.
    // In the lone surrogate case, 00 d8 is 0xd800, followed by "r" where the second half should
    // be. In the broken UTF-8, 0xc3 needs a continuation byte but meets a quote.
    const Case cases[] = {
        { "UTF-8",                              utf8,                                         nullptr },
        { "UTF-8 with a byte-order mark",       marked,                                       nullptr },
        { "UTF-16 little-endian with its mark", utf16 (false, true),                          nullptr },
        { "UTF-16 big-endian with its mark",    utf16 (true, true),                           nullptr },
        { "UTF-16 without a mark",              utf16 (false, false),                         "it is UTF-16 without a byte-order mark" },
        { "UTF-16 cut inside a character",      bytes ({ 0xff, 0xfe, '<', 0, 'r' }),          "it is not valid UTF-16: it ends inside a character" },
        { "UTF-16 with a lone surrogate",       bytes ({ 0xff, 0xfe, '<', 0, 0x00, 0xd8, 'r', 0 }), "it is not valid UTF-16" },
        { "UTF-16 with a zero character",       bytes ({ 0xfe, 0xff, 0, '<', 0, 0 }),         "it holds a zero character" },
        { "UTF-8 with a zero byte",             bytes ({ '<', 'r', 0, '/', '>' }),            "it holds a zero byte" },
        { "broken UTF-8",                       bytes ({ '<', 'r', ' ', 'a', '=', '"', 0xc3, '"', '/', '>' }), "it is not valid UTF-8" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Filled beforehand to show that a refusal empties the text and does not leave an old or
        // half-decoded one behind.
        juce::String decoded ("left over");
        const auto result = SafeXmlReader::decodeText (c.bytes.getData(), c.bytes.getSize(), decoded);

        if (c.refusal == nullptr)
        {
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (decoded, text);
        }
        else
        {
            EXPECT_EQ (result.getErrorMessage(), c.refusal);
            EXPECT_TRUE (decoded.isEmpty());
        }
    }

    // A settings file is read the same way.
    test::ScopedTestFolder folder;
    const auto file = folder / "wide.xml";
    const auto wide = utf16 (true, true);
    // Written as raw bytes, since replaceWithText would encode the text again and lose the form
    // under test.
    ASSERT_TRUE (file.replaceWithData (wide.getData(), wide.getSize()));
    juce::String whyNot;
    const auto element = SafeXmlReader::parseFile (file, 1024, "Tests", whyNot);
    ASSERT_NE (element, nullptr) << whyNot;
    // Compares the attribute after the whole path from file to element, so the surrogate pair must
    // have been joined into one character again.
    EXPECT_EQ (element->getStringAttribute ("a"), juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xf0\x9f\x8e\xb9")));
}
