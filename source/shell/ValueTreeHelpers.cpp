/*
 * Searches and edits property trees, computes a checksum over them, builds them from XML text, and
 * adds a few text and threading utilities. Trees arrive by value, but a juce::ValueTree is a
 * handle to shared data, so a tree found here is the caller's own node and a removal here shows in
 * it. Searches report failure by an invalid tree, which callers test with isValid. The only state
 * kept between calls is the cached text of the built-in tuning library.
 */
#include "shell/ValueTreeHelpers.h"

#include "shell/ValueTreeWrapper.h"

//==================================================================================================
void forEachChild (juce::ValueTree tree, std::function<bool (juce::ValueTree)> visit)
{
    const auto visitor = std::move (visit);
    const int count = tree.getNumChildren();

    // With children A, B and C, a visitor that removes A while visiting it sees C next, then an
    // invalid tree: the indices go on to 2 although the children have moved up by one.
    for (int i = 0; i < count; ++i)
        if (! visitor (tree.getChild (i)))
            return;
}

juce::ValueTree findFirstChild (juce::ValueTree tree, std::function<bool (juce::ValueTree)> matches)
{
    const auto predicate = std::move (matches);
    const int count = tree.getNumChildren();

    for (int i = 0; i < count; ++i)
        if (auto child = tree.getChild (i); predicate (child))
            return child;

    return {};
}

juce::ValueTree findAncestorOfType (juce::ValueTree tree, const juce::Identifier& type)
{
    auto current = tree.getParent();

    // The isValid test ends the walk above the root. An invalid tree has no type and its parent is
    // again invalid, so testing the type alone would loop forever.
    while (current.isValid() && ! current.hasType (type))
        current = current.getParent();

    return current;
}

juce::ValueTree findSelfOrAncestorOfType (juce::ValueTree tree, const juce::Identifier& type)
{
    return tree.hasType (type) ? tree : findAncestorOfType (tree, type);
}

juce::ValueTree getRootChildOfType (juce::ValueTree tree, const juce::Identifier& type)
{
    auto current = tree.getParent();

    // Stops at the ancestor that has no parent itself. For a parentless tree `current` is invalid
    // from the start and the loop does not run.
    while (current.getParent().isValid())
        current = current.getParent();

    if (! current.isValid())
        return {};

    // Only direct children of the root are searched, and the result may lie on the tree's own
    // path: in root > A > B, asking from B for A's type can return A.
    return current.getChildWithName (type);
}

void removeTreeProperty (juce::ValueTree tree, const juce::Identifier& id)
{
    // No undo manager is passed, so the removal cannot be undone through one.
    tree.removeProperty (id, nullptr);
}

//==================================================================================================
juce::uint32 calculateTreeCrc32 (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);

    // The CRC works bit by bit, lowest bit first. For the single byte 0x80, seven shifts bring the
    // set bit down to 1 and the eighth shifts it out and applies the polynomial, giving
    // 0xEDB88320. Changing the start value or the bit order would change the CRC of the same tree.
    juce::uint32 crc = 0;
    const auto* bytes = static_cast<const juce::uint8*> (stream.getData());

    for (size_t i = 0; i < stream.getDataSize(); ++i)
    {
        crc ^= bytes[i];

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xEDB88320u : 0u);
    }

    return crc;
}

juce::ValueTree treeFromXmlText (const juce::String& xmlText)
{
    // A document made from text has no input source, so it cannot open external entities.
    juce::XmlDocument document (xmlText);

    // The element is null when parsing fails. Otherwise it is owned here and freed on return,
    // after fromXml has built a separate tree from it.
    if (auto element = document.getDocumentElement())
        return juce::ValueTree::fromXml (*element);

    return {};
}

const juce::String& getBuiltInTuningLibraryText()
{
    // Built once, on the first call, and kept until exit, so the returned reference stays valid.
    // The separator goes between items only: the empty second item makes the blank line after the
    // declaration, and the empty last one ends the text with CR LF.
    static const juce::String text = juce::StringArray {
        R"(<?xml version="1.0" encoding="UTF-8"?>)",
        "",
        "<TuningLibrary>",
        R"(  <TuningList category="percussion" keySelection="false">)",
        R"(    <TuningEntry name="All Kicks"/>)",
        R"(    <TuningEntry name="Drum Kit"/>)",
        R"(    <TuningEntry name="Electro Kit"/>)",
        "  </TuningList>",
        R"(  <TuningList category="tonal" keySelection="true">)",
        R"(    <TuningEntry name="Major" type="tonal" intervals="P1, M2, M3, P4, P5, M6, M7, P8"/>)",
        R"(    <TuningEntry name="Natural Minor" type="tonal" intervals="P1, M2, m3, P4, P5, m6, m7, P8"/>)",
        R"(    <TuningEntry name="Harmonic Minor" type="tonal" intervals="P1, M2, m3, P4, P5, m6, M7, P8"/>)",
        R"(    <TuningEntry name="Melodic Minor" type="tonal" intervals="P1, M2, m3, P4, P5, M6, M7, P8"/>)",
        R"(    <TuningEntry name="Major Pentatonic" type="tonal" intervals="P1, M2, M3, P5, M6, P8, M9, M10"/>)",
        R"(    <TuningEntry name="Minor Pentatonic" type="tonal" intervals="P1, m3, P4, P5, m7, P8, m10, P11"/>)",
        "  </TuningList>",
        "</TuningLibrary>",
        ""
    }.joinIntoString ("\r\n");

    return text;
}

juce::ValueTree makeBuiltInTuningLibraryTree()
{
    // Parses anew on each call, so a caller may change its tree without affecting another
    // caller's. Attributes such as keySelection come out as the text "true" or "false".
    return treeFromXmlText (getBuiltInTuningLibraryText());
}

//==================================================================================================
namespace
{
    juce::String varKindName (const juce::var& value)
    {
        if (value.isVoid())        return "void";
        if (value.isInt())         return "int";
        if (value.isInt64())       return "int64";
        if (value.isBool())        return "bool";
        if (value.isDouble())      return "double";
        if (value.isString())      return "String";
        if (value.isObject())      return "Object";
        if (value.isArray())       return "Array";
        if (value.isBinaryData())  return "BinaryData";
        if (value.isMethod())      return "Method";
        return "unknown";
    }
}

// Prints plain values before nested objects. An object named root at depth 0 with a = 1 and b = {
// c = 2 } gives "<root>", " a : int", " <b>", "  c : int". The recursion ends only at objects
// without nested ones, so the structure must not contain itself.
void dumpVarOutline (const juce::var& value, const juce::String& name, int depth)
{
    const auto indent = juce::String::repeatedString (" ", depth);
    juce::Logger::outputDebugString (indent + "<" + (name.isEmpty() ? juce::String ("noname") : name) + ">");

    auto* object = value.getDynamicObject();

    if (object == nullptr)
        return;

    const auto& properties = object->getProperties();

    for (const auto& property : properties)
        if (! property.value.isObject())
            juce::Logger::outputDebugString (indent + " " + property.name.toString() + " : " + varKindName (property.value));

    for (const auto& property : properties)
        if (property.value.isObject())
            dumpVarOutline (property.value, property.name.toString(), depth + 1);
}

//==================================================================================================
void runOnMessageThread (std::function<void()> f)
{
    // Asking without creating keeps a call from a background thread or during shutdown from making
    // a message manager. On the message thread `f` has finished when this returns; elsewhere it
    // may not have begun.
    if (auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        manager != nullptr && manager->isThisTheMessageThread())
    {
        f();
        return;
    }

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync (std::move (f));
}

juce::String makeUniqueName (const juce::String& base, const std::function<bool (const juce::String&)>& isTaken)
{
    constexpr int maximumLength = 62;
    constexpr int lastNumber = 10000;

    auto candidate = base;

    // Each pass tests the name made by the pass before: pass 1 tests the base, pass 2 "base (1)",
    // and pass 9999 "base (9998)". A base that is free is returned unshortened, even beyond 62
    // characters.
    for (int n = 1; n < lastNumber; ++n)
    {
        if (! isTaken (candidate))
            return candidate;

        const auto suffix = " (" + juce::String (n) + ")";
        // The suffix decides how much of the base fits: " (1)" leaves 58 characters, " (10)"
        // leaves 57. Cutting always starts from the full base, so suffixes do not pile up.
        const int room = maximumLength - suffix.length();
        candidate = (base.length() > room ? base.substring (0, room) : base) + suffix;
    }

    return {};
}

void appendCommaSeparated (juce::String& text, const juce::String& item)
{
    // An empty first item leaves the text empty, so the item after it gets no separator.
    if (text.isNotEmpty())
        text << ", ";

    text << item;
}
