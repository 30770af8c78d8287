// The device's folder listing, as the command layer writes it, read back entry by entry.

#include "device/instances/DeviceListing.h"
#include "device/commands/PelundFileFuncs.h"

#include <gtest/gtest.h>

#include <cstring>

using Entry = DeviceListing::Entry;

namespace DeviceListing
{
    // How a failed comparison shows an entry.
    void PrintTo (const Entry& e, std::ostream* s)
    {
        *s << e.name << (e.isDirectory ? " DIR " : " FILE ") << e.crc;
    }
}

TEST (DeviceListing, ReadsNameKindAndCrcOfEachLine)
{
    // 32 hex digits, the form in which the program's own file names carry their uuid.
    const juce::String uuid ("0123456789abcdef0123456789abcdef");
    struct Case { const char* name; juce::String line; std::optional<Entry> expected; };
    // Two blanks set off the marker, which lets names hold single blanks. Names are checked as
    // their escapes read, but returned as written: "\2E\2E" is refused because it stands for "..",
    // while "\0A" and "\23" stay in the name in their written form. The number is cut to 16 bits,
    // so 70000 becomes 4464.
    const Case cases[] = {
        { "file",                   "Kiru_" + uuid + ".veltpreset  FILE  ARCHIVE 4660", Entry { "Kiru_" + uuid + ".veltpreset", false, 4660 } },
        { "folder",                 "User  DIR 0",                                     Entry { "User", true, 0 } },
        { "name with blanks",       "New Song (1)_" + uuid + ".veltsong  FILE  ARCHIVE 17", Entry { "New Song (1)_" + uuid + ".veltsong", false, 17 } },
        { "every attribute",        "a.wav  FILE  READONLY  HIDDEN  SYSTEM  ARCHIVE 65535", Entry { "a.wav", false, 65535 } },
        { "crc past 16 bits",       "a.wav  FILE 70000",                               Entry { "a.wav", false, 70000 & 0xffff } },
        { "crc with no digits",     "a.wav  FILE  ARCHIVE x",                          Entry { "a.wav", false, 0 } },
        { "huge crc",               "a.wav  FILE 99999999999999999999999999",          Entry { "a.wav", false, (std::uint16_t) 0x0fff'ffff } },
        { "single blanks",          "a.wav FILE 12",                                   std::nullopt },
        { "no marker",              "just some text",                                  std::nullopt },
        { "empty line",             "",                                                std::nullopt },
        { "empty name",             "  FILE 12",                                       std::nullopt },
        { "dot",                    ".  DIR 0",                                        std::nullopt },
        { "dot dot",                "..  DIR 0",                                       std::nullopt },
        { "slash",                  "../Songs/x.veltsong  FILE 1",                     std::nullopt },
        { "backslash",              "..\\x.wav  FILE 1",                               std::nullopt },
        { "written backslash",      "a\\5Cx.wav  FILE 1",                               std::nullopt },
        { "written slash",          "a\\2Fx.wav  FILE 1",                               std::nullopt },
        { "written dot dot",        "\\2E\\2E  DIR 0",                                  std::nullopt },
        { "written line break",     "a\\0Ab.wav  FILE 3",                               Entry { "a\\0Ab.wav", false, 3 } },
        { "written hash",           "No\\231.wav  FILE 4",                              Entry { "No\\231.wav", false, 4 } },
    };

    for (const auto& c : cases)
    {
        const auto got = DeviceListing::parseLine (c.line);

        if (juce::String (c.name) == "huge crc")
        {
            // 10^26 - 1 taken modulo 2^16, digit by digit.
            std::uint16_t crc = 0;
            // Cutting to 16 bits after each digit leaves the same remainder as cutting the whole
            // number once. 10^26 is a multiple of 2^16, so the result is 65535.
            for (int i = 0; i < 26; ++i)
                crc = (std::uint16_t) (crc * 10 + 9);
            ASSERT_TRUE (got.has_value());
            EXPECT_EQ (got->crc, crc);
            continue;
        }

        // Both sides are optionals, so a refused line has to come back empty and not as an entry
        // with default values.
        EXPECT_EQ (got, c.expected) << c.name;
    }
}

TEST (DeviceListing, ReadsWhatTheCommandLayerWrites)
{
    // Records as the device sends them: [name][0][attributes BE16][number BE16].
    struct Record { const char* name; int attributes, number; };
    // Attribute bit 0 decides the kind, not the extension: 0x13 makes "My Song.veltsong" a
    // directory. The listing text has a line for each of the six records.
    const Record records[] = { { "User", 0x01, 0 }, { "Kick_1.wav", 0x10, 513 }, { "My Song.veltsong", 0x13, 40000 }, { "..", 0x01, 0 },
                               { "No#1\nx.wav", 0x10, 7 }, { "a\\b.wav", 0x10, 8 } };

    PelundFileFuncs::Bytes data;
    for (const auto& r : records)
    {
        // `strlen` leaves out the literal's closing zero, so the record's own separator comes from
        // the next insert and is there once.
        data.insert (data.end(), r.name, r.name + std::strlen (r.name));
        data.insert (data.end(), { 0, (std::uint8_t) (r.attributes >> 8), (std::uint8_t) r.attributes,
                                   (std::uint8_t) (r.number >> 8), (std::uint8_t) r.number });
    }

    // Four of the six records come back. ".." is refused, and so is "a\b.wav", because its
    // backslash is listed as "\5C", which the parser takes for a path separator. In "No\231" the
    // escape is "\23" for "#", and the 1 belongs to the name.
    const std::vector<Entry> expected { { "User", true, 0 }, { "Kick_1.wav", false, 513 }, { "My Song.veltsong", true, 40000 },
                                        { "No\\231\\0Ax.wav", false, 7 } };
    EXPECT_EQ (DeviceListing::parse (PelundFileFuncs::listingText (data)), expected);
}

TEST (DeviceListing, AnyLineEndEndsALine)
{
    // A lone "\r" ends the third line, and "\r\n" must not leave an extra entry between two lines.
    const std::vector<Entry> expected { { "a", true, 0 }, { "b", false, 2 }, { "c", false, 3 }, { "d", false, 4 } };
    EXPECT_EQ (DeviceListing::parse ("a  DIR 0\r\nb  FILE 2\nc  FILE 3\rd  FILE 4\r\n"), expected);
}
