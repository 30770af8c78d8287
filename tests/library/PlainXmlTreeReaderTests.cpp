/*
 * Runs a table of XML texts through PlainXmlTreeReader and MediaEntry::parseFileText and holds
 * both results against the tree JUCE's own parser makes from the same text. Trees are flattened to
 * strings first, so one string comparison covers types, properties and children, and a failed
 * parse can be compared like a result. Each row also says whether the reader has to take the text
 * or decline it. The second test edits one tree and checks that another tree from the same text,
 * and a later read, stay as they were.
 */
#include "library/MediaEntry.h"
#include "library/PlainXmlTreeReader.h"

#include <gtest/gtest.h>

namespace
{
    /** The whole tree as text, with each property's kind, in order: two trees that print the same
        hold the same names, values, kinds and children in the same order. */
    std::string describe (const juce::ValueTree& tree)
    {
        // An invalid tree gets a text of its own, so "both sides gave nothing" passes as an
        // ordinary match. The empty text is such a case: JUCE yields no tree and the library has
        // to yield none either.
        if (! tree.isValid())
            return "(none)";

        juce::String text = "<" + tree.getType().toString();

        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            const auto& value = tree.getProperty (name);
            // The mark before the value records its kind: =s' for a string, =?' for anything else.
            // A reader that stored 7 as an int would print v=?'7' and fail against v=s'7',
            // although both values turn into the same text.
            text << " " << name.toString() << (value.isString() ? "=s'" : "=?'") << value.toString() << "'";
        }

        text << ">";

        for (const auto& child : tree)
            text << describe (child);

        return (text + "</>").toStdString();
    }

    /** JUCE's own reading of the text, the oracle. */
    juce::ValueTree juceTree (const juce::String& text)
    {
        // parseXML hands back a null pointer when the text does not parse. Testing it here turns
        // that into an invalid tree, which describe can print.
        if (auto xml = juce::parseXML (text))
            return juce::ValueTree::fromXml (*xml);

        return {};
    }

    // Opens all elements before closing any, so each one is the only child of the one before:
    // nested (2) gives <N d="0"><N d="1"></N></N>. The d values differ per level, so a level lost
    // or swapped shows up in the comparison.
    juce::String nested (int depth)
    {
        juce::String text;

        for (int i = 0; i < depth; ++i)
            text << "<N d=\"" << i << "\">";

        for (int i = 0; i < depth; ++i)
            text << "</N>";

        return text;
    }

    struct ReadCase
    {
        const char* name;
        juce::String text;
        // True when the reader has to return a tree, false when it has to return nothing and leave
        // the text to JUCE. False does not mean the text is bad XML: comments, CDATA and entities
        // are declined too.
        bool plain;
        bool refusedByTheLibrary = false;   // the safe reader refuses it before any parser sees it
    };
}

// For every text the reader either gives nothing or exactly the tree JUCE's parser makes; the
// library's parse gives JUCE's tree either way, unless the safe reader refuses the text.
TEST (PlainXmlTreeReader, GivesJucesTreeOrLeavesTheTextToJuce)
{
    const ReadCase cases[] = {
        { "a library file with CR LF",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PresetEntry uuid=\"00ff\" name=\"Warm\" mode=\"Bass\">\r\n"
          "  <Visuals>\r\n    <CoverArt coverImageRef=\"\"/>\r\n  </Visuals>\r\n  <SynthPatch>\r\n    <Param index=\"0\" value=\"7\"/>\r\n"
          "    <Param index=\"1\" value=\"1023\"/>\r\n  </SynthPatch>\r\n</PresetEntry>\r\n", true },
        { "no declaration, single quotes",  "<a b='1' c='x \"y\"'/>", true },
        { "white space around = and before />", "<a  b = \"1\"\tc\n=\n'2' />", true },
        { "attributes without space between", "<a b=\"1\"c=\"2\"/>", true },
        { "values that look like numbers",  "<a z=\"0\" s=\"007\" m=\"-1\" e=\"1024\" f=\"12a\"/><b/>", true },
        { "numbers on many elements",       "<a><n v=\"0\"/><n v=\"1\"/><n v=\"99\"/><n v=\"1023\"/><n v=\"1024\"/><n v=\"12.5\"/></a>", true },
        { "an empty value",                 "<a b=\"\"/>", true },
        { "one to five attributes",         "<a><b p=\"1\"/><b p=\"1\" q=\"2\"/><b p=\"1\" q=\"2\" r=\"3\"/><b p=\"1\" q=\"2\" r=\"3\" s=\"4\"/>"
                                            "<b p=\"1\" q=\"2\" r=\"3\" s=\"4\" t=\"5\"/></a>", true },
        { "UTF-8 in a value",               juce::String (juce::CharPointer_UTF8 ("<a name=\"Caf\xc3\xa9 \xe2\x9c\x93\"/>")), true },
        { "a line break in a value",        "<a b=\"one\r\ntwo\"/>", true },
        { "names with _ - : .",             "<my_tag-1 x:y=\"1\" a.b=\"2\"/>", true },
        { "an end tag of another name",     "<a><b></c></a>", true },
        { "what follows the root",          "<a b=\"1\"/>\r\n<c/> trailing text &", true },
        { "two processing instructions",    "<?xml version=\"1.0\"?>\n<?other stuff?>\n<a/>", true },
        { "nesting 500 deep",               nested (500), true },
        { "a comment before the root",      "<!-- hi --><a/>", false },
        { "a comment inside",               "<a><!-- hi --><b/></a>", false },
        { "a processing instruction inside", "<a><?pi x?><b/></a>", false, true },
        { "CDATA",                          "<a><![CDATA[text]]></a>", false },
        { "text content",                   "<a>text<b/></a>", false },
        { "an entity in a value",           "<a name=\"Salt &amp; Pepper\" x=\"&#65;\"/>", false },
        { "a non-ASCII element name",       juce::String (juce::CharPointer_UTF8 ("<Caf\xc3\xa9 a=\"1\"/>")), false },
        { "a non-ASCII attribute name",     juce::String (juce::CharPointer_UTF8 ("<a \xc3\xa9t\xc3\xa9=\"1\"/>")), false },
        { "an attribute twice",             "<a b=\"1\" b=\"2\"/>", false },
        { "a base64 attribute",             "<a base64:data=\"AAEC\"/>", false },
        { "a space after <",                "< a/>", false },
        { "an unquoted value",              "<a b=1/>", false },
        { "an attribute without =",         "<a b/>", false },
        { "an unterminated value",          "<a b=\"1/>", false },
        { "an unclosed root",               "<a><b/>", false },
        { "an end tag without >",           "<a><b/></a", false },
        { "an unterminated declaration",    "<?xml version=\"1.0\" <a/>", false },
        { "a form feed before the root",    "\f<a/>", true },
        { "a vertical tab between elements", "<a>\v<b/></a>", true },
        { "a control character",            "<a>\x01<b/></a>", false },
        { "a byte-order mark",              juce::String (juce::CharPointer_UTF8 ("\xef\xbb\xbf<a/>")), false },
        { "invalid UTF-8 in the declaration", juce::String::fromUTF8 ("<?xml v\xff\xff\xff\xff" "1.0\"?>\n<a b=\"1\"/>"), false },
        { "invalid UTF-8 in a value",       juce::String::fromUTF8 ("<a b=\"\xc3\"/>"), false },
        { "not XML",                        "not < xml", false },
        { "empty",                          "", false },
    };

    for (const auto& c : cases)
    {
        // Worked out from JUCE for each row, not written into the table, so a row only has to
        // state who reads the text and not what comes out.
        const auto expected = describe (juceTree (c.text));
        const auto read = PlainXmlTreeReader::read (c.text);

        // Checks the decision apart from the content. A reader that took a text it should decline
        // fails here even if its tree happens to be right, and the test goes on to the next row.
        EXPECT_EQ (read.has_value(), c.plain) << c.name;

        if (read.has_value())
        {
            EXPECT_EQ (describe (*read), expected) << c.name;
        }

        // Runs for declined texts as well, which checks that the library still ends up with JUCE's
        // tree when the plain reader gives nothing. For a refused text "(none)" is expected
        // whatever JUCE made of it.
        EXPECT_EQ (describe (MediaEntry::parseFileText (c.text)), c.refusedByTheLibrary ? std::string ("(none)") : expected) << c.name;
    }
}

// The reader shares the texts of small numbers between trees: a change to one tree, or to a
// text taken out of it, must reach no other tree.
TEST (PlainXmlTreeReader, TreesReadFromOneTextAreIndependent)
{
    // The value 5 stands on both the root and its child, so a shared text would be used twice
    // within one tree as well as across trees.
    const juce::String text = "<a v=\"5\" w=\"Warm\"><b v=\"5\"/></a>";
    // Falling back to an invalid tree lets a failed read stop at the ASSERT below instead of
    // dereferencing an empty optional.
    auto first = PlainXmlTreeReader::read (text).value_or (juce::ValueTree());
    const auto second = PlainXmlTreeReader::read (text).value_or (juce::ValueTree());
    ASSERT_TRUE (first.isValid() && second.isValid());

    // Appending to the text taken out must give "50" in this string alone. If it wrote into a
    // shared buffer, v would read 50 in the other trees too.
    auto taken = first.getProperty ("v").toString();
    taken << "0";
    first.setProperty ("v", 6, nullptr);
    first.getChild (0).setProperty ("v", "x", nullptr);
    first.removeProperty ("w", nullptr);

    EXPECT_EQ (taken, "50");
    EXPECT_EQ (describe (second), describe (juceTree (text)));
    // Reads the text once more after the edits: a small-number text held by the reader and altered
    // through the first tree would show up here even if the second tree had come through
    // unchanged.
    EXPECT_EQ (describe (*PlainXmlTreeReader::read (text)), describe (juceTree (text)));
}
