/*
 * Cleans, builds and takes apart the names of stored items. idPositionsInFileName does the
 * splitting: makeSafeFileName uses it to keep the id and extension when it shortens a name,
 * uuidFromFileName to read the id back. fileNameWithId builds the form both expect. Broken UTF-8
 * goes through withReplacementCharacters before the id is sought.
 */
#include "filenames/MediaFileNames.h"

namespace
{
    constexpr int longestSafeName = 63;

    bool isAllowed (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || juce::String ("!@#$%^&()-_.").containsChar (c);
    }

    /** Only the name after the last folder separator counts. */
    juce::String fileNamePart (const juce::String& pathOrName)
    {
        // With neither separator both searches give -1 and the whole name is returned.
        const int separator = juce::jmax (pathOrName.lastIndexOfChar ('/'), pathOrName.lastIndexOfChar ('\\'));
        return pathOrName.substring (separator + 1);
    }
}

juce::String makeSafeFileName (const juce::String& name)
{
    juce::String safe;

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); isAllowed (c))
            safe += juce::String::charToString (c);

    // "." and ".." would name a folder, not a file.
    if (safe.containsOnly ("."))
        return {};

    const int length = safe.length();

    if (length <= longestSafeName)
        return safe;

    int idStart = -1, extension = 0;
    idPositionsInFileName (safe, idStart, extension);

    // The tail keeps its "_" as well as the id and the extension.
    const int tailStart = idStart >= 0 ? idStart - 1 : extension;
    // For a 70-character name ending in "_", 32 digits and ".wav", the tail is 37 long, so the
    // first 26 characters stay and the result has 63.
    const int tailLength = length - tailStart;

    if (tailLength >= longestSafeName)
        return safe.substring (tailStart);

    return safe.substring (0, longestSafeName - tailLength) + safe.substring (tailStart);
}

juce::String fileNameWithId (const juce::String& base, const juce::String& extension, int maxLength,
                             const std::array<uint8_t, 16>& id)
{
    const auto hex = juce::String::toHexString (id.data(), static_cast<int> (id.size()), 0);
    // With maxLength 63 and ".wav", room is 63 - 32 - 4 - 1 = 26; the last 1 is the "_".
    const int room = juce::jmax (0, maxLength - hex.length() - extension.length() - 1);
    return base.substring (0, room) + "_" + hex + extension;
}

juce::String withReplacementCharacters (const juce::String& text)
{
    const auto* bytes = reinterpret_cast<const juce::uint8*> (text.toRawUTF8());
    const auto size = text.getNumBytesAsUTF8();

    if (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) size))
        return text;

    // Each byte that starts no valid sequence stands for one U+FFFD.
    juce::String result;
    size_t at = 0;

    while (at < size)
    {
        const auto lead = bytes[at];
        // The lead byte's top bits give the length: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4; a
        // continuation byte such as 0x80 gives 0.
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;

        if (length > 0 && at + length <= size
            && juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (bytes + at), (int) length))
        {
            result += juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + at), (int) length);
            at += length;
        }
        else
        {
            result += juce::String::charToString ((juce::juce_wchar) 0xfffd);
            // Moving on by one byte lets valid text right after a bad byte survive: the bytes 61
            // E9 62 become "a", U+FFFD, "b".
            ++at;
        }
    }

    return result;
}

juce::Uuid uuidFromFileName (const juce::String& fileName)
{
    int idStart = -1, extensionStart = 0;
    // A name that is not UTF-8 would make the text's own search step over the "_".
    const auto name = fileNamePart (withReplacementCharacters (fileName));
    idPositionsInFileName (name, idStart, extensionStart);

    // For "Bass_", 32 digits and ".veltpreset" the positions are 5 and 37. The sign is tested as
    // well because a 31-character name without "_" would give 31 - (-1) = 32.
    if (idStart < 0 || extensionStart - idStart != 32)
        return juce::Uuid::null();

    const auto digits = name.substring (idStart, extensionStart);

    // juce::Uuid skips what is not a digit, which would shift the rest: all 32 must be digits.
    if (! digits.containsOnly ("0123456789abcdefABCDEF"))
        return juce::Uuid::null();

    return juce::Uuid (digits);
}

void idPositionsInFileName (const juce::String& fileName, int& idStart, int& extensionStart)
{
    extensionStart = fileName.lastIndexOfChar ('.');

    if (extensionStart < 0)
        extensionStart = fileName.length();

    // The search stops at the extension, so "a.b_c" has no id: extensionStart is 1, idStart -1.
    const int underscore = fileName.substring (0, extensionStart).lastIndexOfChar ('_');
    idStart = underscore >= 0 ? underscore + 1 : -1;
}

juce::String nameBeforeUnderscore (const juce::String& name)
{
    return name.upToFirstOccurrenceOf ("_", false, false);
}
