/*
 * Ties the byte offsets of the synth, kit and mixer records to stored names, and reads single
 * bytes of patches kept as XML through those names. Builders make a row list per record from the
 * engine tables, the kit layout and the device's mixer list; the lookup maps are then derived from
 * the rows. An XML reader takes an offset, finds its name in a map, fetches the attribute with
 * that name and hands the text to byteFromText. No set-up call is needed, because each table
 * builds the one it depends on when first asked.
 */
#include "device/KiruPatchTables.h"

#include "device/KiruMixerPatch.h"
#include "device/KiruSynthPatch.h"
#include "engine/dsp/EngineParameterTables.h"

#include <algorithm>

namespace
{
    // Always yields a value; a row without a range gets std::nullopt from its builder instead.
    std::optional<std::pair<int, int>> rangeOf (const EngineParameterInfo& info)
    {
        return std::make_pair (static_cast<int> (info.minimum), static_cast<int> (info.maximum));
    }

    std::vector<KiruPatchTables::Row> buildSynthRows()
    {
        std::vector<KiruPatchTables::Row> rows;
        const auto& table = EngineParameters::synthPatch;

        // The offset counts reserved rows too, so skipping them leaves gaps and does not shift
        // later fields: after offset 11 the next row is 16.
        for (size_t offset = 0; offset < table.size(); ++offset)
            if (const auto& info = table[offset]; ! info.isReserved())
                rows.push_back ({ static_cast<int> (offset), juce::Identifier (info.id), info.id, rangeOf (info) });

        return rows;
    }

    std::vector<KiruPatchTables::Row> buildKitRows()
    {
        std::vector<KiruPatchTables::Row> rows;

        const auto add = [&rows] (int offset, const juce::String& type, int index, const char* id,
                                  std::optional<std::pair<int, int>> range)
        {
            // The "::" separators are what kitByteFromXml later splits on, so the two must change
            // together.
            rows.push_back ({ offset, juce::Identifier (id), type + "::" + juce::String (index) + "::" + id, range });
        };

        for (const auto& block : KitRecordLayout::blocks())
        {
            const juce::String type (block.instrumentType);

            if (type == "SampleDrumPatch")
                continue;   // past the bytes the kit patch tree holds

            // As in the synth table, k runs over reserved bytes as well, keeping each field at its
            // true distance from the block's start.
            for (size_t k = 0; k < block.table.size(); ++k)
                if (const auto& info = block.table[k]; ! info.isReserved())
                    add (block.offset + static_cast<int> (k), type, block.index, info.id, rangeOf (info));
        }

        // A synthesised drum's note byte has no engine row and no declared range.
        for (int drum = 0; drum < KitRecordLayout::numSynthDrums; ++drum)
            add (KitRecordLayout::drumNote (drum), "DrumPatch", drum, "note", std::nullopt);

        // The notes were appended after all the blocks, so only this sort gives the offset order
        // the header promises.
        std::sort (rows.begin(), rows.end(), [] (const auto& a, const auto& b) { return a.offset < b.offset; });
        return rows;
    }

    std::vector<KiruPatchTables::Row> buildMixerRows()
    {
        std::vector<KiruPatchTables::Row> rows;

        const auto add = [&rows] (int offset, const juce::Identifier& parameter, const char* recordName)
        {
            // By name: the engine's mixer record keeps tempo sync and pre-delay at other offsets.
            const auto engineRow = EngineParameters::findParameter (EngineParameters::mixPatch, recordName);
            // The offset comes from the device's list and only the range from the engine; a name
            // the engine table lacks leaves the range empty.
            rows.push_back ({ offset, parameter, recordName,
                              engineRow >= 0 ? rangeOf (EngineParameters::mixPatch[static_cast<size_t> (engineRow)])
                                             : std::nullopt });
        };

#define KIRU_MIXER_ROW(name, Name, block, k, recordName) add (k, KiruMixerPatch::Ids::name, recordName);
        // The list already runs in ascending offsets, 0 to 45, so these rows need no sort.
        // Reordering the list would break the order of mixerRows and mixerFieldNames.
        KIRU_MIXER_PATCH_PARAMETERS (KIRU_MIXER_ROW)
#undef KIRU_MIXER_ROW

        return rows;
    }

    // The member pointer picks which column becomes the map's value: the tree identifier or the
    // record name. If two rows shared an offset, emplace would keep the first.
    template <typename Value>
    std::unordered_map<int, Value> indexByOffset (const std::vector<KiruPatchTables::Row>& rows, Value KiruPatchTables::Row::* column)
    {
        std::unordered_map<int, Value> map;

        for (const auto& row : rows)
            map.emplace (row.offset, row.*column);

        return map;
    }

    // Lookups never insert: the tables are shared between threads.
    template <typename Value>
    const Value* find (const std::unordered_map<int, Value>& map, int offset)
    {
        const auto found = map.find (offset);
        // The pointer refers into the map itself, so it is valid only as long as the map lives;
        // the maps passed here are function statics that are not changed after being built.
        return found != map.end() ? &found->second : nullptr;
    }

    const juce::XmlElement* firstChild (const juce::XmlElement& element, const char* tag)
    {
        return element.getChildByName (tag);
    }
}

namespace KiruPatchTables
{
    const std::vector<Row>& synthRows()     { static const auto rows = buildSynthRows(); return rows; }
    const std::vector<Row>& kitRows()       { static const auto rows = buildKitRows(); return rows; }
    const std::vector<Row>& mixerRows()     { static const auto rows = buildMixerRows(); return rows; }

    const std::unordered_map<int, juce::Identifier>& synthParameterNumbers()
    {
        // Calling synthRows() inside the initialiser builds the rows first if nobody has asked for
        // them yet.
        static const auto map = indexByOffset (synthRows(), &Row::parameter);
        return map;
    }

    const std::unordered_map<int, juce::String>& kitParameterNames()
    {
        static const auto map = indexByOffset (kitRows(), &Row::recordName);
        return map;
    }

    const std::unordered_map<int, juce::String>& mixerParameterNames()
    {
        static const auto map = indexByOffset (mixerRows(), &Row::recordName);
        return map;
    }

    const std::vector<std::pair<juce::Identifier, juce::String>>& mixerFieldNames()
    {
        // A list of pairs rather than a map, since callers are promised offset order.
        static const auto pairs = []
        {
            std::vector<std::pair<juce::Identifier, juce::String>> list;

            for (const auto& row : mixerRows())
                list.emplace_back (row.parameter, row.recordName);

            return list;
        }();

        return pairs;
    }

    uint8_t byteFromText (const juce::String& text)
    {
        auto p = text.getCharPointer();
        bool negative = false;

        // At most one sign is consumed, and leading spaces are not skipped: "--5" and " 5" both
        // give 0.
        if (*p == '-' || *p == '+')
            negative = (p.getAndAdvance() == '-');

        // Only the low 8 bits count, so the digits wrap instead of overflowing.
        uint32_t value = 0;

        while (p.isDigit())
            value = value * 10u + static_cast<uint32_t> (p.getAndAdvance() - '0');

        // Wrapping at 32 bits leaves the low 8 bits correct, as 256 divides 2^32. So "300" gives
        // 44, and "-1" gives 255, its two's-complement byte.
        return static_cast<uint8_t> ((negative ? 0u - value : value) & 0xffu);
    }
}

namespace
{
    // A reader of the first child element tagged `tag`, whose attribute for an offset the table names.
    template <typename Offsets, typename Name>
    PatchByteReader<Offsets> attributeReader (const juce::XmlElement& element, const char* tag,
                                              const std::unordered_map<int, Name>& names)
    {
        // Captures the element and the name table by reference, and looks the child up on each
        // call, so a later change to the element is seen by the next read.
        return [&element, tag, &names] (Offsets offset) -> uint8_t
        {
            const auto* patch = firstChild (element, tag);
            const auto* name = find (names, static_cast<int> (offset));

            if (patch == nullptr || name == nullptr)
                return 0;

            // A missing attribute comes back as empty text, which byteFromText turns into 0.
            return KiruPatchTables::byteFromText (patch->getStringAttribute (juce::StringRef (*name)));
        };
    }
}

PatchByteReader<SynthParameterImportOffsets> synthByteFromXml (const juce::XmlElement& element)
{
    return attributeReader<SynthParameterImportOffsets> (element, "SynthPatch", KiruPatchTables::synthParameterNumbers());
}

PatchByteReader<MixerParameterImportOffsets> mixerByteFromXml (const juce::XmlElement& element)
{
    // Attributes here are record field names, not tree properties: part1MixLevel, offset 0, is
    // read from "partMixes0_level".
    return attributeReader<MixerParameterImportOffsets> (element, "MixPatch", KiruPatchTables::mixerParameterNames());
}

PatchByteReader<KitParameterImportOffsets> kitByteFromXml (const juce::XmlElement& element)
{
    return [&element] (KitParameterImportOffsets offset) -> uint8_t
    {
        const auto* kit = firstChild (element, "KitPatch");
        const auto* name = find (KiruPatchTables::kitParameterNames(), static_cast<int> (offset));

        if (kit == nullptr || name == nullptr)
            return 0;

        // Splitting at single colons leaves an empty piece inside each "::", so
        // "DrumPatch::2::pan" gives five pieces; dropping the empty ones leaves child tag, index
        // and attribute.
        const auto pieces = juce::StringArray::fromTokens (*name, ":", {});
        juce::StringArray parts;

        for (const auto& piece : pieces)
            if (piece.isNotEmpty())
                parts.add (piece);

        if (parts.size() != 3)
            return 0;

        const auto index = parts[1].getIntValue();

        // The first child matching both tag and index wins. A child with no "index" counts as 0,
        // which is how the shaker is found.
        for (const auto* child : kit->getChildIterator())
            if (child->hasTagName (parts[0]) && child->getStringAttribute ("index").getIntValue() == index)
                return KiruPatchTables::byteFromText (child->getStringAttribute (parts[2]));

        return 0;
    };
}
