#pragma once

#include "device/KiruPatchParameters.h"
#include "engine/dsp/EngineParameterInfo.h"
#include "engine/dsp/KitRecordLayout.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

/**
    The device records of the sound patches and the tables that tie their byte offsets to the
    names under which patches are stored:

        synth record    128 bytes, one per synth part (device block bases 0x2000, 0x3000, 0x4000)
        kit record      bytes 0-219: drums 0-4, cymbals 0-2, the shaker (block base 0x1000)
        mixer record    52 bytes, fields up to 45 (block base 0x5000)

    The rows come from one place each: the synth record from the engine's synth table (its
    non-reserved rows, offset = row index), the kit record from the kit layout's blocks over the
    engine's drum, cymbal, shaker and mix tables, the mixer record from the device's own mixer list
    (KIRU_MIXER_PATCH_PARAMETERS: tempo sync at 35, pre-delay at 38), with its ranges looked up in
    the engine's mixer table by field name, never by offset. Pre-delay has no declared range.

    The tables are built once, on first use, thread-safely, and read without ever inserting: the
    command layer's decoders read them from the link's threads.
*/
namespace KiruPatchTables
{
    enum class KitBlock { DrumSound, DrumMix, DrumNote, CymbalSound, CymbalMix, ShakerSound, ShakerMix };

    /** The first byte of a block of the kit record for drum or cymbal `index` (0 for the shaker). */
    constexpr int blockOffset (KitBlock block, int index)
    {
        switch (block)
        {
            case KitBlock::DrumSound:   return KitRecordLayout::drumSound (index);
            case KitBlock::DrumMix:     return KitRecordLayout::drumMix (index);
            case KitBlock::DrumNote:    return KitRecordLayout::drumNote (index);
            case KitBlock::CymbalSound: return KitRecordLayout::cymbalSound (index);
            case KitBlock::CymbalMix:   return KitRecordLayout::cymbalMix (index);
            case KitBlock::ShakerSound: return KitRecordLayout::shakerSound;
            case KitBlock::ShakerMix:   return KitRecordLayout::shakerMix;
        }

        return 0;
    }

    /** One named byte of a record. */
    struct Row
    {
        int offset;
        juce::Identifier parameter;             // the patch tree's property
        juce::String recordName;                // synth: the parameter; kit: "DrumPatch::2::pan"; mixer: "partMixes0_level"
        std::optional<std::pair<int, int>> range;   // the meaning's minimum and maximum; none declared: empty
    };

    /** The 99, 172 and 25 rows of the three records, in offset order. */
    const std::vector<Row>& synthRows();
    const std::vector<Row>& kitRows();
    const std::vector<Row>& mixerRows();

    /** The synth parameter number table: offset to KiruSynthPatch identifier. */
    const std::unordered_map<int, juce::Identifier>& synthParameterNumbers();
    /** The kit parameter name table: offset to "type::n::field". */
    const std::unordered_map<int, juce::String>& kitParameterNames();
    /** The mixer parameter name table: offset to the record field name. */
    const std::unordered_map<int, juce::String>& mixerParameterNames();
    /** The mixer field name table: (KiruMixerPatch identifier, record field name), in offset order. */
    const std::vector<std::pair<juce::Identifier, juce::String>>& mixerFieldNames();

    /** Text to byte: absent or empty gives 0; else a decimal integer (optional sign, digits up to
        the first other character, none giving 0) cut to its low 8 bits. */
    uint8_t byteFromText (const juce::String& text);
}

// One value per named field, equal to its offset.
#define KIRU_PATCH_OFFSET(name, Name, block, k, ...) name = k,
enum class SynthParameterImportOffsets : int { KIRU_SYNTH_PATCH_PARAMETERS (KIRU_PATCH_OFFSET) };
enum class MixerParameterImportOffsets : int { KIRU_MIXER_PATCH_PARAMETERS (KIRU_PATCH_OFFSET) };
#undef KIRU_PATCH_OFFSET

#define KIRU_KIT_OFFSET(prefix, index, name, block, k) prefix##index##_##name = KiruPatchTables::blockOffset (KiruPatchTables::KitBlock::block, index) + k,
#define KIRU_DRUM0(name, Name, block, k)   KIRU_KIT_OFFSET (drum, 0, name, block, k)
#define KIRU_DRUM1(name, Name, block, k)   KIRU_KIT_OFFSET (drum, 1, name, block, k)
#define KIRU_DRUM2(name, Name, block, k)   KIRU_KIT_OFFSET (drum, 2, name, block, k)
#define KIRU_DRUM3(name, Name, block, k)   KIRU_KIT_OFFSET (drum, 3, name, block, k)
#define KIRU_DRUM4(name, Name, block, k)   KIRU_KIT_OFFSET (drum, 4, name, block, k)
#define KIRU_CYMBAL0(name, Name, block, k) KIRU_KIT_OFFSET (cymbal, 0, name, block, k)
#define KIRU_CYMBAL1(name, Name, block, k) KIRU_KIT_OFFSET (cymbal, 1, name, block, k)
#define KIRU_CYMBAL2(name, Name, block, k) KIRU_KIT_OFFSET (cymbal, 2, name, block, k)
#define KIRU_SHAKER(name, Name, block, k)  shaker_##name = KiruPatchTables::blockOffset (KiruPatchTables::KitBlock::block, 0) + k,
/** Kit record offsets, named drum2_pan, cymbal1_fx, shaker_level and so on. */
enum class KitParameterImportOffsets : int
{
    KIRU_DRUM_PATCH_PARAMETERS (KIRU_DRUM0) KIRU_DRUM_PATCH_PARAMETERS (KIRU_DRUM1) KIRU_DRUM_PATCH_PARAMETERS (KIRU_DRUM2)
    KIRU_DRUM_PATCH_PARAMETERS (KIRU_DRUM3) KIRU_DRUM_PATCH_PARAMETERS (KIRU_DRUM4)
    KIRU_CYMBAL_PATCH_PARAMETERS (KIRU_CYMBAL0) KIRU_CYMBAL_PATCH_PARAMETERS (KIRU_CYMBAL1) KIRU_CYMBAL_PATCH_PARAMETERS (KIRU_CYMBAL2)
    KIRU_SHAKER_PATCH_PARAMETERS (KIRU_SHAKER)
};
#undef KIRU_DRUM0
#undef KIRU_DRUM1
#undef KIRU_DRUM2
#undef KIRU_DRUM3
#undef KIRU_DRUM4
#undef KIRU_CYMBAL0
#undef KIRU_CYMBAL1
#undef KIRU_CYMBAL2
#undef KIRU_SHAKER
#undef KIRU_KIT_OFFSET

/** A patch byte reader: the unsigned byte of one record field. */
template <typename Offsets>
using PatchByteReader = std::function<uint8_t (Offsets)>;

/** Readers over an element that keeps a stored sound's patch as a child element: "SynthPatch" with
    one attribute per parameter; "KitPatch" with "DrumPatch", "CymbalPatch" and "ShakerPatch"
    children matched by "index" (missing reads as 0); "MixPatch" with one attribute per record field
    name. The element must outlive the reader. A missing child, a missing attribute or an offset
    without a field reads 0. */
PatchByteReader<SynthParameterImportOffsets> synthByteFromXml (const juce::XmlElement& element);
PatchByteReader<KitParameterImportOffsets> kitByteFromXml (const juce::XmlElement& element);
PatchByteReader<MixerParameterImportOffsets> mixerByteFromXml (const juce::XmlElement& element);

/** A reader over a list whose item k is the decimal text of the byte at offset k; past the end, 0. */
template <typename Offsets>
PatchByteReader<Offsets> byteFromNumberList (juce::StringArray numbers)
{
    return [numbers = std::move (numbers)] (Offsets offset)
    {
        const auto k = static_cast<int> (offset);
        return k >= 0 && k < numbers.size() ? KiruPatchTables::byteFromText (numbers[k]) : uint8_t { 0 };
    };
}
