/*
 * Checks the texts that file requests to the device are made of, from single names up to whole
 * requests. The first tests call KiruFileRequest directly: which names pass, how fields are joined
 * at bars, and how a name changes between its local, device and listed forms and back. The
 * FileRequestSetters tests send requests through the mirror and watch the link's callbacks, the
 * device tree and the log, which shows what a refused or damaged request leaves behind. Each test
 * walks a table of inputs and expected results.
 */
#include "DeviceFixture.h"

#include "content/Base64Text.h"
#include "device/KiruFileRequest.h"
#include "support/TestHelpers.h"

namespace
{
    struct NameCase { const char* name; juce::String text; bool valid; };

    // An empty name passes, since the check is about characters and not about length. The accented
    // text goes through CharPointer_UTF8 because the plain char constructor of juce::String is
    // meant for ASCII.
    const NameCase nameCases[] = {
        { "device folder",          "/Presets/Drum",                      true },
        { "user sample folder",     "/SamplePools/User",                  true },
        { "parentheses",            "a(1).wav",                           true },
        { "dash and underscore",    "Take_2-final.veltsong",              true },
        { "all punctuation",        "!@#$%^&()-_.",                       true },
        { "empty",                  "",                                   true },
        { "space",                  "My Song.veltsong",                   false },
        { "bar",                    "a|b",                                false },
        { "backslash and colon",    "C:\\x",                              false },
        { "double quote",           "a\"b",                               false },
        { "comma",                  "a,b",                                false },
        { "accented letter",        juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")), false },
    };
}

TEST (FileRequest, NameCheckTable)
{
    for (const auto& c : nameCases)
        EXPECT_EQ (KiruFileRequest::isValidDeviceFileName (c.text), c.valid) << c.name;
}

TEST (FileRequest, FieldsJoinAndSplit)
{
    EXPECT_EQ (KiruFileRequest::joinFileRequestFields ({ "/Songs", "a.veltsong" }), "/Songs|a.veltsong");
    EXPECT_EQ (KiruFileRequest::joinFileRequestFields ({}), "");
    EXPECT_EQ (KiruFileRequest::joinFileRequestFields ({ "/Songs" }), "/Songs");

    // Empty fields survive in the middle and at the end, so "a||b|" has four, but an empty text
    // has none, matching the join of an empty list. A quoted bar does not split, and the quotes
    // stay in the field.
    const std::pair<const char*, juce::StringArray> splits[] = {
        { "/Songs|a.veltsong", { "/Songs", "a.veltsong" } },
        { "a||b|", { "a", "", "b", "" } },
        { "", {} },
        { "/Songs", { "/Songs" } },
        { "\"a|b\"|c", { "\"a|b\"", "c" } },
    };

    for (const auto& [text, fields] : splits)
        EXPECT_EQ (KiruFileRequest::splitFileRequestFields (text), fields) << text;
}

TEST (FileRequest, DeviceNamesOfLocalFilesPassTheCheckAndDecodeBack)
{
    const auto utf8 = [] (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); };

    struct Case { const char* name; juce::String local; juce::String device; };
    // The escapes are the UTF-8 bytes in hex, so the accented letter becomes two of them, %C3%A9.
    // The percent sign is itself escaped: "100% Bass" turns into "100%25%20Bass", and decoding
    // cannot mistake it for an escape. Parentheses are escaped too, although the name check would
    // accept them.
    const Case cases[] = {
        { "plain",              "Kiru_0123.veltpreset",             "Kiru_0123.veltpreset" },
        { "blanks",             "Warm Pad 2_ab.veltpreset",         "Warm%20Pad%202_ab.veltpreset" },
        { "accent",             utf8 ("Caf\xc3\xa9 Keys.veltpreset"), "Caf%C3%A9%20Keys.veltpreset" },
        { "brackets and hash",  "a(1)#b.wav",                       "a%281%29%23b.wav" },
        { "percent itself",     "100% Bass.veltpreset",             "100%25%20Bass.veltpreset" },
        { "refused punctuation", "a,b*c'd|e\\f\"g.wav",            "a%2Cb%2Ac%27d%7Ce%5Cf%22g.wav" },
        { "kept punctuation",   "$_-.!",                            "$_-.!" },
        { "empty",              "",                                 "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto device = KiruFileRequest::deviceFileNameFor (c.local);
        EXPECT_EQ (device, c.device);
        EXPECT_TRUE (KiruFileRequest::isValidDeviceFileName (device));
        // Needs its own check because isValidDeviceFileName accepts "#", as the punctuation row of
        // its table shows.
        EXPECT_FALSE (device.containsChar ('#'));
        EXPECT_EQ (KiruFileRequest::localFileNameFor (device), c.local);
    }

    // The device URL of a local file names it the same way.
    const juce::File local ("/tmp/Warm Pad 2_ab.veltpreset");
    EXPECT_EQ (juce::URL (local).toString (false).fromLastOccurrenceOf ("/", false, false), "Warm%20Pad%202_ab.veltpreset");

    // A name the device made itself is its own local name; "%" without two hex digits stays.
    for (const auto* name : { "Pad.veltpreset", "a%2", "a%zz.wav", "%" })
        EXPECT_EQ (KiruFileRequest::localFileNameFor (name), name);
}

TEST (FileRequest, TheDeviceNameOfAUrlKeepsAHashPart)
{
    // In a URL "#" normally starts the fragment, which is not part of the path. The second case
    // demands that the name still come back whole, as "No#1_ab.veltpreset".
    const std::pair<const char*, const char*> cases[] = {
        { "kiru://K2/Presets/Lead/Warm%20Pad_ab.veltpreset", "Warm%20Pad_ab.veltpreset" },
        { "kiru://K2/Presets/Lead/No#1_ab.veltpreset",       "No#1_ab.veltpreset" },
        { "kiru://K2/Songs/a.veltsong",                      "a.veltsong" },
    };

    for (const auto& [url, name] : cases)
        EXPECT_EQ (KiruFileRequest::deviceFileNameOfUrl (juce::URL (url)), name) << url;
}

TEST (FileRequest, ListedNamesKeepTheirBytesInTheirTextForm)
{
    // Bytes as the device lists them; the text the program carries them in; whether a request may
    // ask for them; the local name a copy gets.
    struct Case { const char* name; std::string bytes; const char* text; bool requested; const char* local; };
    // In the text form a backslash and two hex digits stand for one byte. "No\\231" is therefore
    // the byte 23, which is "#", followed by the digit 1. The backslash itself becomes 5C, which
    // keeps the form reversible, and a lone E9 is escaped because it is not valid UTF-8. In the
    // local name the line breaks and that stray byte turn into "_", while "#" and "?" come back as
    // they were.
    const Case cases[] = {
        { "own name",            "Warm%20Pad_ab.veltpreset",  "Warm%20Pad_ab.veltpreset",  true,  "Warm Pad_ab.veltpreset" },
        { "blank",               "My Song.veltsong",          "My Song.veltsong",          true,  "My Song.veltsong" },
        { "accent",              "Caf\xc3\xa9.veltsong",      "Caf\xc3\xa9.veltsong",      true,  "Caf\xc3\xa9.veltsong" },
        { "hash",                "No#1.veltsong",             "No\\231.veltsong",          true,  "No#1.veltsong" },
        { "question mark",       "Why?.wav",                  "Why\\3F.wav",               true,  "Why?.wav" },
        { "carriage return",     "a\rb.veltsong",             "a\\0Db.veltsong",           true,  "a_b.veltsong" },
        { "line feed",           "a\nb.veltsong",             "a\\0Ab.veltsong",           true,  "a_b.veltsong" },
        { "backslash",           "a\\b.wav",                  "a\\5Cb.wav",                true,  "a\\b.wav" },
        { "no UTF-8",            "caf\xe9.wav",               "caf\\E9.wav",               true,  "caf_.wav" },
        { "bar",                 "a|b.veltsong",              "a|b.veltsong",              false, "a|b.veltsong" },
        { "double quote",        "a\"b.veltsong",             "a\"b.veltsong",             false, "a\"b.veltsong" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = KiruFileRequest::deviceNameText (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (text, juce::String::fromUTF8 (c.text));
        EXPECT_EQ (KiruFileRequest::deviceNameBytes (text), c.bytes);
        // refusalOf returns the reason as text, and an empty text means that the name may be
        // requested.
        EXPECT_EQ (KiruFileRequest::refusalOf (text).isEmpty(), c.requested) << KiruFileRequest::refusalOf (text);
        EXPECT_EQ (KiruFileRequest::localFileNameFor (text), juce::String::fromUTF8 (c.local));

        // The text survives a device URL as MediaLocations stores and reads it back.
        const juce::URL url ("kiru://K2/Songs/" + text);
        EXPECT_EQ (KiruFileRequest::deviceFileNameOfUrl (juce::URL (url.toString (true))), text);
    }

    // A name at the field's width counts its bytes, not its text.
    const auto wide = std::string (127, 'a') + "\n";
    // The name has 127 + 1 = 128 bytes, but its text has 127 + 3 = 130 characters because of the
    // escape. It is accepted, and one more letter makes 129 bytes and is refused.
    EXPECT_TRUE (KiruFileRequest::refusalOf (KiruFileRequest::deviceNameText (wide.data(), wide.size())).isEmpty());
    EXPECT_FALSE (KiruFileRequest::refusalOf (KiruFileRequest::deviceNameText (wide.data(), wide.size()) + "b").isEmpty());
}

class FileRequestSetters : public DeviceTreeTest {};

TEST_F (FileRequestSetters, RefusedFieldsWriteNothingReturnFalseAndLogOnce)
{
    auto link = attachOwner();
    int heard = 0;
    link->onFileOpenForRead = [&] (juce::String, juce::String) { ++heard; };
    link->onFileListDirectory = [&] (juce::String) { ++heard; };
    link->onFileDeleteFile = [&] (juce::String, juce::String) { ++heard; };

    const auto longest = juce::String::repeatedString ("a", 128);
    const auto tooLong = longest + "b";

    struct Case { const char* name; std::function<bool()> request; bool accepted; };
    // Blanks are accepted here although isValidDeviceFileName refuses them. An escape is judged by
    // the byte it stands for: \00 is refused, \0A is not. The limit of 128 bytes holds for folders
    // too, where the leading "/" counts, so "/" plus 128 letters is one too many.
    const Case cases[] = {
        { "space in the name",      [&] { return mirror.requestFileOpenForRead ("/Songs", "My Song.veltsong"); },   true },
        { "space in the folder",    [&] { return mirror.requestFileOpenForRead ("/My Songs", "a.veltsong"); },      true },
        { "bar in the name",        [&] { return mirror.requestFileOpenForRead ("/Songs", "a|b.veltsong"); },       false },
        { "quote in the name",      [&] { return mirror.requestFileDelete ("/Songs", "a\"b.veltsong"); },          false },
        { "escaped zero",           [&] { return mirror.requestFileDelete ("/Songs", "a\\00b.veltsong"); },        false },
        { "escaped line break",     [&] { return mirror.requestFileDelete ("/Songs", "a\\0Ab.veltsong"); },        true },
        { "name of 128 bytes",      [&] { return mirror.requestFileOpenForRead ("/Songs", longest); },               true },
        { "name of 129 bytes",      [&] { return mirror.requestFileOpenForRead ("/Songs", tooLong); },               false },
        { "folder of 129 bytes",    [&] { return mirror.requestListDirectory ("/" + longest); },                     false },
        { "listing a folder",       [&] { return mirror.requestListDirectory ("/Presets/Drum"); },                   true },
    };

    for (const auto& c : cases)
    {
        test::ScopedLogCapture capture;
        heard = 0;
        // createCopy is deep. A second handle to the same tree would change along with it and hide
        // a write.
        const auto before = device.createCopy();

        EXPECT_EQ (c.request(), c.accepted) << c.name;
        EXPECT_EQ (heard, c.accepted ? 1 : 0) << c.name;

        int refusals = 0;
        for (const auto& line : capture.lines())
            refusals += line.contains ("(KiruProperties)") && line.contains ("refused") ? 1 : 0;

        EXPECT_EQ (refusals, c.accepted ? 0 : 1) << c.name;

        if (! c.accepted)
        {
            EXPECT_TRUE (device.isEquivalentTo (before)) << c.name;
        }
    }

    EXPECT_EQ (device.getProperty ("fileListDirectory").toString(), "/Presets/Drum");
}

TEST_F (FileRequestSetters, FileWriteSendsTheCountedLeadingBytes)
{
    test::ScopedTestFolder folder;
    const auto file = folder / "four | bytes.bin";     // a "|" in the path stays in the path
    const uint8_t content[] = { 1, 2, 3, 4 };
    ASSERT_TRUE (file.replaceWithData (content, sizeof (content)));

    auto link = attachOwner();
    std::vector<std::pair<juce::File, juce::int64>> written;
    link->onFileWriteLocalFile = [&] (juce::File f, juce::int64 count) { written.emplace_back (f, count); };

    // The count is limited to the four bytes of the file, so "10" gives 4. An empty or negative
    // count means the whole file, while "x" reads as 0 and sends nothing. The cases "" and "-1"
    // follow each other with the same file and result, so a repeated request must still be heard.
    const std::pair<const char*, juce::int64> cases[] = {
        { "10", 4 }, { "2", 2 }, { "", 4 }, { "-1", 4 }, { " 3", 3 }, { "x", 0 }, { "0", 0 },
    };

    for (const auto& [count, expected] : cases)
    {
        written.clear();
        mirror.requestFileWrite (file, count);
        ASSERT_EQ (written.size(), 1u) << '"' << count << '"';
        EXPECT_EQ (written[0].first, file) << '"' << count << '"';
        EXPECT_EQ (written[0].second, expected) << '"' << count << '"';
    }

    // The tree holds the name and the count, never the content.
    EXPECT_FALSE (mirror.getTree()[KiruDeviceProperties::Ids::fileWriteLocalFile].toString().contains (juce::String::charToString (1)));
    // Local files travel through fileWriteLocalFile; the property for base64 content stays
    // untouched.
    EXPECT_TRUE (mirror.getTree()[KiruDeviceProperties::Ids::fileWrite].toString().isEmpty());

    written.clear();
    mirror.requestFileWrite (folder / "missing.bin", "");
    ASSERT_EQ (written.size(), 1u);   // a forced write happens, with no bytes
    EXPECT_EQ (written[0].second, 0);
}

TEST (FileRequest, AFileWriteRequestReadsItsCountAndPathFromTheTreeText)
{
    using Request = KiruDeviceProperties::FileWriteRequest;
    struct Case { const char* name; juce::String text; juce::String path; juce::int64 count; };
    // A negative count reads as 0 here, unlike in requestFileWrite, where it stands for the whole
    // file. The number is read leniently, so " 7x" gives 7. A relative path yields no file but
    // keeps its count, whereas a text without a bar loses both.
    const Case cases[] = {
        { "count and path",             "12|/tmp/a.wav",    "/tmp/a.wav",   12 },
        { "a bar in the path stays",    "3|/tmp/a|b|c.wav", "/tmp/a|b|c.wav", 3 },
        { "negative count",             "-5|/tmp/a.wav",    "/tmp/a.wav",   0 },
        { "lenient count",              " 7x|/tmp/a.wav",   "/tmp/a.wav",   7 },
        { "relative path is no file",   "4|a.wav",          "",             4 },
        { "no bar is nothing",          "/tmp/a.wav",       "",             0 },
        { "empty",                      "",                 "",             0 },
    };

    for (const auto& c : cases)
    {
        const auto request = Request::fromText (c.text);
        EXPECT_EQ (request.localFile.getFullPathName(), c.path) << c.name;
        EXPECT_EQ (request.byteCount, c.count) << c.name;
    }

    const Request written { juce::File ("/tmp/x | y.bin"), 1500 };
    EXPECT_EQ (written.toText(), "1500|/tmp/x | y.bin");
    EXPECT_EQ (Request::fromText (written.toText()).localFile, written.localFile);
    EXPECT_EQ (Request::fromText (written.toText()).byteCount, 1500);
}

TEST_F (FileRequestSetters, DamagedBase64WritesNoBytes)
{
    auto link = attachOwner();
    std::vector<std::vector<uint8_t>> written;
    link->onFileWrite = [&] (std::vector<uint8_t> bytes) { written.push_back (std::move (bytes)); };

    // A damaged text still leads to one call, with an empty vector. The last three cases break the
    // form of base64 and not its alphabet: a length that is no multiple of four, padding in the
    // middle, and four padding signs after a complete group.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        { "AAEC", { 0, 1, 2 } }, { "", {} }, { "AAE=", { 0, 1 } }, { "AA==", { 0 } },
        { "AAEC!AAA", {} },     // the lenient reader would keep the first three bytes
        { "AAE", {} }, { "A=EC", {} }, { "AAEC====", {} },
    };

    for (const auto& [text, expected] : cases)
    {
        test::ScopedLogCapture capture;
        written.clear();
        mirror.setForced (KiruDeviceProperties::Ids::fileWrite, juce::String (text), false);
        ASSERT_EQ (written.size(), 1u) << text;
        EXPECT_EQ (written[0], expected) << text;
        EXPECT_EQ (link->getFileWriteData(), expected) << text;
    }

    // A fresh capture without a getter call, so the single line comes from the dispatch alone.
    test::ScopedLogCapture capture;
    mirror.setForced (KiruDeviceProperties::Ids::fileWrite, juce::String ("AAEC!AAA"), false);
    int lines = 0;
    for (const auto& line : capture.lines())
        lines += line.contains ("(KiruProperties)") && line.contains ("base64") ? 1 : 0;
    EXPECT_EQ (lines, 1);

    // The general decoder stops at the "!" and returns the three bytes of "AAEC", so the
    // strictness tested above belongs to the file write and not to Base64Text::decode.
    EXPECT_EQ (Base64Text::decode ("AAEC!AAA"), (std::vector<uint8_t> { 0, 1, 2 }));   // records stay lenient
}
