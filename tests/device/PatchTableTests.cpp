/*
 * Checks the tables that tie a byte offset in a device patch to a parameter name, and the readers
 * built on them. The synth, kit and mixer tables are held against spot values, and the generated
 * enumerators, which are offsets themselves, against the same names. A reader is made from XML or
 * from a list of numbers and returns a function from enumerator to byte, with 0 for what it can't
 * find. The last test runs kit readers on several threads, because they share one table.
 */
#include "device/KiruPatchTables.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    juce::String kitName (int offset)
    {
        const auto& table = KiruPatchTables::kitParameterNames();
        const auto found = table.find (offset);
        return found != table.end() ? found->second : juce::String ("<none>");
    }

    juce::String mixerName (int offset)
    {
        const auto& table = KiruPatchTables::mixerParameterNames();
        const auto found = table.find (offset);
        return found != table.end() ? found->second : juce::String ("<none>");
    }

    std::unique_ptr<juce::XmlElement> parse (const char* text)
    {
        return juce::parseXML (juce::String (text));
    }
}

TEST (PatchTables, SynthTableHasTheNinetyNineFieldsAndNoReservedOffset)
{
    const auto& table = KiruPatchTables::synthParameterNumbers();
    EXPECT_EQ (table.size(), 99u);
    EXPECT_EQ (table.at (0), juce::Identifier ("synthMode"));
    EXPECT_EQ (table.at (127), juce::Identifier ("modSource4_3Weight"));

    // Offset 127 is in use but there are only 99 entries, so at least 128 - 99 = 29 offsets up to
    // there are gaps. Ten of them are tried here.
    for (int offset : { 12, 15, 56, 67, 82, 85, 88, 92, 100, 103 })
        EXPECT_EQ (table.count (offset), 0u) << offset;

    // The enumeration generated with the class agrees with the table built from the engine's rows.
    for (const auto& row : KiruPatchTables::synthRows())
        EXPECT_EQ (row.parameter.toString(), table.at (row.offset).toString());

    EXPECT_EQ ((int) SynthParameterImportOffsets::wgMode, 68);
    EXPECT_EQ ((int) SynthParameterImportOffsets::modSource2_1Destination, 110);
}

TEST (PatchTables, KitTableSpotChecks)
{
    EXPECT_EQ (KiruPatchTables::kitParameterNames().size(), 172u);

    // A name joins child type, child index and property. The shaker is written with index 0 here,
    // though its XML element has no index. Offsets do not run child by child: the notes of drums 3
    // and 4 are neighbours at 143 and 144.
    const std::pair<int, const char*> cases[] = {
        { 0, "DrumPatch::0::drumMode" }, { 117, "DrumPatch::2::pan" }, { 143, "DrumPatch::3::note" },
        { 144, "DrumPatch::4::note" }, { 177, "CymbalPatch::2::cymbalMode" }, { 199, "CymbalPatch::1::fx" },
        { 205, "ShakerPatch::0::shakerMode" }, { 217, "ShakerPatch::0::level" }, { 219, "ShakerPatch::0::fx" },
        { 17, "<none>" }, { 196, "<none>" }, { 212, "<none>" }, { 220, "<none>" },
    };

    for (const auto& [offset, name] : cases)
        EXPECT_EQ (kitName (offset), name) << offset;

    // The generated enumeration lies on the same bytes.
    for (auto [offset, name] : { std::pair { (int) KitParameterImportOffsets::drum2_pan, "DrumPatch::2::pan" },
                                 std::pair { (int) KitParameterImportOffsets::cymbal1_fx, "CymbalPatch::1::fx" },
                                 std::pair { (int) KitParameterImportOffsets::drum4_note, "DrumPatch::4::note" },
                                 std::pair { (int) KitParameterImportOffsets::shaker_fx, "ShakerPatch::0::fx" } })
        EXPECT_EQ (kitName (offset), name);
}

TEST (PatchTables, MixerTableUsesTheDeviceOffsetsAndEngineRangesByName)
{
    EXPECT_EQ (KiruPatchTables::mixerParameterNames().size(), 25u);
    EXPECT_EQ (mixerName (0), "partMixes0_level");
    EXPECT_EQ (mixerName (35), "delayPatch_tempoSync");
    EXPECT_EQ (mixerName (38), "reverbPatch_predelay");
    EXPECT_EQ (mixerName (45), "reverbLevel");

    for (int offset : { 32, 33, 34 })
        EXPECT_EQ (mixerName (offset), "<none>") << offset;

    // The index here is a position in the list and not an offset: delayTempoSync is entry 18 but
    // lies at offset 35.
    const auto& pairs = KiruPatchTables::mixerFieldNames();
    ASSERT_EQ (pairs.size(), 25u);
    EXPECT_EQ (pairs[18].first, juce::Identifier ("delayTempoSync"));
    EXPECT_EQ (pairs[18].second, "delayPatch_tempoSync");

    const auto rangeAt = [] (int offset)
    {
        for (const auto& row : KiruPatchTables::mixerRows())
            if (row.offset == offset)
                return row.range;

        // A row that is absent must not look like a row without a range. Returning an empty
        // optional would let the check of offset 38 pass even if that row were gone, so an
        // impossible pair comes back instead. The type is spelled out because both returns of the
        // lambda must agree.
        return std::optional<std::pair<int, int>> { std::pair { -999, -999 } };
    };

    EXPECT_EQ (rangeAt (35), std::make_optional (std::pair { 0, 9 }));
    EXPECT_EQ (rangeAt (29), std::make_optional (std::pair { 0, 200 }));
    EXPECT_EQ (rangeAt (1), std::make_optional (std::pair { -127, 127 }));
    EXPECT_FALSE (rangeAt (38).has_value());
}

TEST (PatchTables, TextToByteIsALenientDecimalCutToEightBits)
{
    // Reading stops at the first character that is no digit, after an optional sign, and the
    // result is taken modulo 256: 300 - 256 = 44, and -64 + 256 = 192. Text without a leading
    // number counts as 0.
    const std::pair<const char*, int> cases[] = {
        { "300", 44 }, { "12abc", 12 }, { "abc", 0 }, { "", 0 }, { "-64", 192 }, { "+7", 7 }, { "-1", 255 }, { "256", 0 },
    };

    for (const auto& [text, byte] : cases)
        EXPECT_EQ (KiruPatchTables::byteFromText (text), byte) << text;

    // Only the low eight bits count, so the decimal text wraps as a number would.
    EXPECT_EQ (KiruPatchTables::byteFromText ("1000000000000"), (1000000000000ULL & 0xff));
}

TEST (PatchTables, XmlReadersFindTheirElements)
{
    // Drum 1 is left out, so drum 2 is the second DrumPatch element. A reader that went by
    // position would answer 192 for drum1_pan; only matching the index attribute gives 0.
    const auto sound = parse (R"(<SoundPreset>
        <SynthPatch synthMode="300" octave="12abc" osc1Detune="abc"/>
        <KitPatch>
          <DrumPatch index="0" pan="5"/>
          <DrumPatch index="2" pan="-64"/>
          <ShakerPatch shakerMode="1" fx="9"/>
        </KitPatch>
        <MixPatch delayPatch_tempoSync="7" reverbPatch_predelay="20"/>
      </SoundPreset>)");
    ASSERT_NE (sound, nullptr);

    const auto synth = synthByteFromXml (*sound);
    EXPECT_EQ (synth (SynthParameterImportOffsets::synthMode), 44);
    EXPECT_EQ (synth (SynthParameterImportOffsets::octave), 12);
    EXPECT_EQ (synth (SynthParameterImportOffsets::osc1Detune), 0);
    // Offset 12 is a gap in the synth table, so the cast makes an enumerator with no name to look
    // up, and the reader must answer 0.
    EXPECT_EQ (synth (static_cast<SynthParameterImportOffsets> (12)), 0);

    const auto kit = kitByteFromXml (*sound);
    EXPECT_EQ (kit (KitParameterImportOffsets::drum2_pan), 192);
    EXPECT_EQ (kit (KitParameterImportOffsets::drum0_pan), 5);
    EXPECT_EQ (kit (KitParameterImportOffsets::drum1_pan), 0);          // no such drum
    EXPECT_EQ (kit (KitParameterImportOffsets::shaker_shakerMode), 1);  // the shaker has no index
    EXPECT_EQ (kit (KitParameterImportOffsets::shaker_fx), 9);

    const auto mixer = mixerByteFromXml (*sound);
    EXPECT_EQ (mixer (MixerParameterImportOffsets::delayTempoSync), 7);
    EXPECT_EQ (mixer (MixerParameterImportOffsets::reverbPreDelay), 20);

    const auto empty = parse ("<SoundPreset/>");
    EXPECT_EQ (mixerByteFromXml (*empty) (MixerParameterImportOffsets::delayTempoSync), 0);
    EXPECT_EQ (kitByteFromXml (*empty) (KitParameterImportOffsets::drum2_pan), 0);
}

TEST (PatchTables, NumberListReaderStopsAtTheEnd)
{
    // The enumerator's value is the position in the list, and each text is cut to eight bits: -2
    // becomes 254 and 300 becomes 44. Position 3 is one past the end.
    const auto read = byteFromNumberList<MixerParameterImportOffsets> (juce::StringArray { "1", "-2", "300" });
    EXPECT_EQ (read (static_cast<MixerParameterImportOffsets> (0)), 1);
    EXPECT_EQ (read (static_cast<MixerParameterImportOffsets> (1)), 254);
    EXPECT_EQ (read (static_cast<MixerParameterImportOffsets> (2)), 44);
    EXPECT_EQ (read (static_cast<MixerParameterImportOffsets> (3)), 0);
}

TEST (PatchTables, LookupsFromSeveralThreadsLeaveTheTablesAlone)
{
    const auto sound = parse (R"(<SoundPreset><KitPatch><DrumPatch index="2" pan="3"/></KitPatch></SoundPreset>)");
    std::vector<std::thread> readers;

    // The 230 offsets exceed the 172 entries, so at least 58 lookups per thread hit a gap. A
    // lookup through a map's operator[] would insert an entry for each of them, changing the table
    // while the other threads read it.
    for (int t = 0; t < 4; ++t)
        readers.emplace_back ([&sound]
        {
            const auto kit = kitByteFromXml (*sound);

            for (int offset = 0; offset < 230; ++offset)
                (void) kit (static_cast<KitParameterImportOffsets> (offset));
        });

    // The threads hold sound by reference, so they must end before it goes out of scope.
    // Destroying a std::thread that is still joinable would also terminate the program.
    for (auto& reader : readers)
        reader.join();

    EXPECT_EQ (KiruPatchTables::kitParameterNames().size(), 172u);   // no entry added for the gaps
}
