/*
 * Holds the file-name rules to tables of inputs and expected results: which characters survive
 * cleaning, how a long name is shortened, where an id of 32 hex digits sits in a name and how it
 * is read back. The names built by fileNameWithId are fed to uuidFromFileName, so writing and
 * reading have to agree on one text form. The shared hex32 supplies both the digits put into names
 * and the uuid expected from them. Row checks use EXPECT, so one failing row does not hide the
 * rows after it.
 */
#include "filenames/MediaFileNames.h"

#include <gtest/gtest.h>

namespace
{
    const juce::String hex32 = "0123456789abcdef0123456789abcdef";

    juce::String repeated (const char* text, int times)
    {
        return juce::String::repeatedString (text, times);
    }
}

// The limit is 63 characters, counted after unsafe characters are dropped. A name with an
// underscore or a dot loses characters in front of that tail, which is kept whole: 33 + 1 + 32 + 4
// = 70 characters lose 7 from the front, leaving 26. A tail that is too long by itself is not cut,
// so a result can exceed 63.
TEST (MediaFileNames, MakeSafeFileName)
{
    struct Case { const char* name; juce::String input; juce::String expected; };
    // The last row fixes the order of the steps: 80 characters with blanks become 40 letters,
    // which fit. Cutting to 63 first would leave only 32 of them.
    const Case cases[] {
        { "blanks and colon",          "My Song: take 2",                  "MySongtake2" },
        { "allowed punctuation stays", "a!@#$%^&()-_.b",                   "a!@#$%^&()-_.b" },
        { "folders cannot be named",   "../../etc/passwd",                 "....etcpasswd" },
        { "backslashes too",           "..\\..\\boot.ini",                 "....boot.ini" },
        { "only dots",                 "..",                               "" },
        { "a single dot",              ".",                                "" },
        { "dots between blanks",       ". . .",                            "" },
        { "accents and other scripts", juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe6\x97\xa5")), "Caf" },
        { "63 characters stay",        repeated ("a", 63),                 repeated ("a", 63) },
        { "64 without _ or .",         repeated ("a", 64),                 repeated ("a", 63) },
        { "long name keeps id and extension",
          repeated ("a", 33) + "_" + hex32 + ".wav",                       repeated ("a", 26) + "_" + hex32 + ".wav" },
        { "long name keeps extension", repeated ("b", 70) + ".veltpreset", repeated ("b", 52) + ".veltpreset" },
        { "tail alone is too long",    "x_" + repeated ("c", 70) + ".wav", "_" + repeated ("c", 70) + ".wav" },
        { "unsafe characters go first", repeated ("d ", 40),               repeated ("d", 40) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (makeSafeFileName (c.input), c.expected) << c.name;
}

TEST (MediaFileNames, UuidFromFileName)
{
    const juce::Uuid id (hex32);

    struct Case { const char* name; juce::String fileName; bool hasId; };
    // The id must be exactly 32 hex digits between an underscore and the extension, in the last
    // part of the path. In "/home/me.x/Kick_..." the only dot belongs to a folder, so the folders
    // have to be cut off before the extension is looked for. The "not hexadecimal" row still has
    // 32 characters, so only the check on the digits can refuse it.
    const Case cases[] {
        { "preset",                  "Bass_" + hex32 + ".veltpreset",            true },
        { "no extension",            "a_b_" + hex32,                            true },
        { "upper-case digits",       "Bass_" + hex32.toUpperCase() + ".wav",     true },
        { "whole path",              "/home/me/Sounds/Kick_" + hex32 + ".wav",   true },
        { "dot in a folder name",    "/home/me.x/Kick_" + hex32,                 true },
        { "short id",                "Bass_123.veltpreset",                      false },
        { "no underscore",           "Bass.veltpreset",                          false },
        { "33 digits",               "Bass_" + hex32 + "0.wav",                  false },
        { "not hexadecimal",         "Bass_" + hex32.replace ("ef", "xy") + ".wav", false },
        { "id in a folder only",     "/songs/Set_" + hex32 + "/take.wav",        false },
        { "parent folder",           "..",                                       false },
        { "empty",                   "",                                         false },
    };

    // The null uuid is the answer for a name without a usable id.
    for (const auto& c : cases)
        EXPECT_EQ (uuidFromFileName (c.fileName), c.hasId ? id : juce::Uuid::null()) << c.name;

    // The bytes follow the order of the text, two digits each. The table above could not show a
    // swapped order, because both of its sides are made from text.
    const uint8_t expectedBytes[] { 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef };
    EXPECT_EQ (std::memcmp (uuidFromFileName ("Bass_" + hex32 + ".veltpreset").getRawData(), expectedBytes, 16), 0);
}

TEST (MediaFileNames, FileNameWithId)
{
    std::array<uint8_t, 16> id {};
    // Gives 0x00, 0x11, 0x22 up to 0xff (for i = 10, 0xa0 + 10 = 0xaa), so each byte differs and a
    // misplaced one shows.
    for (size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<uint8_t> (0x10 * (i % 16) + i);

    const juce::String hex = "00112233445566778899aabbccddeeff";

    struct Case { juce::String base; juce::String extension; int maxLength; juce::String expected; };
    // The base gets what the tail leaves over: 63 - (1 + 32 + 4) = 26 characters for ".wav", and
    // 77 - (1 + 32 + 11) = 33 for ".veltpreset". With a limit of 10 nothing is left for the base,
    // yet the id and extension stay whole at 37 characters.
    const Case cases[] {
        { "Pad",                ".wav",        63, "Pad_" + hex + ".wav" },
        { repeated ("p", 40),   ".wav",        63, repeated ("p", 26) + "_" + hex + ".wav" },
        { repeated ("q", 60),   ".veltpreset", 77, repeated ("q", 33) + "_" + hex + ".veltpreset" },
        { "Pad",                ".wav",        10, "_" + hex + ".wav" },
    };

    for (const auto& c : cases)
    {
        const auto name = fileNameWithId (c.base, c.extension, c.maxLength, id);
        EXPECT_EQ (name, c.expected) << c.base;
        EXPECT_EQ (uuidFromFileName (name).toString(), hex);
    }

    EXPECT_EQ (fileNameWithId ("Pad", ".wav", 63, id).length(), 40);
}

TEST (MediaFileNames, IdPositionsAndNamePrefix)
{
    struct Case { const char* fileName; int idStart; int extensionStart; };
    // idStart is the index just after the underscore, or -1 without one; extensionStart is the
    // index of the dot, or the length of the name without one. In "x_y.z_w" the second underscore
    // comes after the dot and does not count.
    const Case cases[] { { "Kick_abc.wav", 5, 8 }, { "Kick.wav", -1, 4 }, { "a_b", 2, 3 }, { "", -1, 0 }, { "x_y.z_w", 2, 3 } };

    for (const auto& c : cases)
    {
        // No row expects 99, so an output left unwritten is noticed.
        int idStart = 99, extensionStart = 99;
        idPositionsInFileName (c.fileName, idStart, extensionStart);
        EXPECT_EQ (idStart, c.idStart) << c.fileName;
        EXPECT_EQ (extensionStart, c.extensionStart) << c.fileName;
    }

    EXPECT_EQ (nameBeforeUnderscore ("Kick_01"), "Kick");
    EXPECT_EQ (nameBeforeUnderscore ("Kick"), "Kick");
    EXPECT_EQ (nameBeforeUnderscore ("_x"), "");
}

// Names listed from a folder keep their bytes; one written in Latin-1 is no UTF-8, and the text's
// own search would step over its "_". Such bytes show as U+FFFD, and the uuid is still found.
TEST (MediaFileNames, NamesThatAreNotUtf8ShowReplacementCharactersAndKeepTheirUuid)
{
    const auto raw = [] (const char* bytes) { return juce::String (juce::CharPointer_UTF8 (bytes)); };
    const juce::String fffd = juce::String::charToString ((juce::juce_wchar) 0xfffd);

    struct Case { juce::String name; juce::String shown; };
    // 0xe9 opens a three-byte sequence in UTF-8, so a decoder that trusts it would swallow the "_"
    // behind it. Each stray byte becomes one U+FFFD, including both bytes of the cut-off sequence
    // in the last row, while the valid two-byte character in "Gr\xc3\xbcn" stays as it is.
    const Case cases[] = {
        { raw ("Caf\xe9_" "0123456789abcdef0123456789abcdef.veltpreset"),  "Caf" + fffd + "_" + hex32 + ".veltpreset" },
        { raw ("\xff\xfe" "x_0123456789abcdef0123456789abcdef.wav"),        fffd + fffd + "x_" + hex32 + ".wav" },
        { raw ("Gr\xc3\xbc" "n_0123456789abcdef0123456789abcdef.veltsong"), raw ("Gr\xc3\xbcn_") + hex32 + ".veltsong" },
        { raw ("cut\xe2\x82_0123456789abcdef0123456789abcdef.wav"),         "cut" + fffd + fffd + "_" + hex32 + ".wav" },
    };

    for (const auto& c : cases)
    {
        const auto shown = withReplacementCharacters (c.name);
        EXPECT_EQ (shown, c.shown);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (shown.toRawUTF8(), (int) shown.getNumBytesAsUTF8()));
        // The uuid is read from the raw name, not from the repaired one.
        EXPECT_EQ (uuidFromFileName (c.name), juce::Uuid (hex32)) << shown;
    }
}
