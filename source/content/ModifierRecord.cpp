/*
 * Converts a modifier between its base64 text, its packed bytes and an editable struct. Decoding
 * and encoding both walk one field table, so the two directions share a single layout. On top of
 * the raw codes sit accessors that check the slot number and translate codes to small indices. Two
 * fill methods take MetricSource and MetricOut trees, parse their texts and store the results in
 * the same fields, so a record built from trees encodes like a decoded one.
 */
#include "content/ModifierRecord.h"

#include "content/Base64Text.h"
#include "content/ContentText.h"
#include "content/ModifierMetricOut.h"
#include "content/ModifierMetricSource.h"
#include "shell/RecordTable.h"

#include <cmath>

namespace
{
    // Offsets count from the start of the parameter block at record byte 49, so 1 is byte 50. The
    // minor chords follow after 8 chords of 4 bytes: 1 + 32 = 33.
    constexpr size_t majorChordsInBlock = 1;     // record bytes 50 to 81
    constexpr size_t minorChordsInBlock = 33;    // record bytes 82 to 113

    constexpr int typeMpeZ = 1, typeMpeY = 9, typeMpeX = 17;
    constexpr int defaultSourceLength = 8;

    bool isSource (int i) noexcept  { return i >= 0 && i < ModifierRecord::maxSources; }
    bool isOutput (int i) noexcept  { return i >= 0 && i < ModifierRecord::maxOutputs; }

    size_t at (int i) noexcept      { return static_cast<size_t> (i); }

    int16_t gainWord (double gain) noexcept
    {
        const auto scaled = std::round (gain * ModifierRecord::unityGain);

        // Must come before the cast, since converting a NaN to an integer is undefined. Infinities
        // also give 0 here instead of being clamped.
        if (! std::isfinite (scaled))
            return 0;

        // A gain of 1.5 gives 1536; 40.0 gives 40960 and is held at 32767, just under 32 times
        // unity.
        return static_cast<int16_t> (juce::jlimit (-32768.0, 32767.0, scaled));
    }

    /** "Default" in any case means: leave the field as it is. */
    bool isDefaultText (const juce::String& text)
    {
        return text.equalsIgnoreCase ("Default");
    }

    ModifierRecord::ChordList chordsAt (const std::array<uint8_t, ModifierRecord::parameterBlockSize>& params, size_t start)
    {
        ModifierRecord::ChordList chords {};

        for (size_t chord = 0; chord < chords.size(); ++chord)
            for (size_t note = 0; note < 4; ++note)
                chords[chord][note] = static_cast<int8_t> (params[start + 4 * chord + note]);

        return chords;
    }

    using F = RecordField;
    using M = ModifierRecord;

    // Array members take one element after another from their start byte. Chain and priority
    // interleave, so each steps by two bytes. The gains are two-byte words, so four of them fill
    // 31 to 38. Moving or resizing a row means adjusting its neighbours, or the static_assert
    // below stops the build.
    constexpr RecordTable<M>::Row modifierRows[] {
        recordRow<&M::type>                 (F::s8 (0)),
        recordRow<&M::chainIndex>           (F::u8 (1)),
        recordRow<&M::prioIndex>            (F::u8 (2)),
        recordRow<&M::sourceType>           (F::s8 (3)),                // 3-6
        recordRow<&M::sourceLength>         (F::u8 (7)),                // 7-10
        recordRow<&M::sourceStride>         (F::u8 (11)),               // 11-14
        recordRow<&M::sourceAux>            (F::s8 (15)),               // 15-18
        recordRow<&M::sourceChain>          (F::u8 (19).every (2)),     // 19, 21, 23, 25
        recordRow<&M::sourcePriority>       (F::u8 (20).every (2)),     // 20, 22, 24, 26
        recordRow<&M::eventsInSource>       (F::s8 (27)),
        recordRow<&M::eventsInLength>       (F::u8 (28)),
        recordRow<&M::eventsInChain>        (F::u8 (29)),
        recordRow<&M::eventsInPriority>     (F::u8 (30)),
        recordRow<&M::sourceGain>           (F::s16 (31)),              // 31-38
        recordRow<&M::outLength>            (F::u8 (39)),               // 39-40
        recordRow<&M::outStride>            (F::u8 (41)),               // 41-42
        recordRow<&M::outCurve>             (F::u8 (43)),               // 43-44
        recordRow<&M::auxByte45>            (F::u8 (45)),
        recordRow<&M::eventsOutCurve>       (F::u8 (46)),
        recordRow<&M::eventsInGain>         (F::s16 (47)),
        recordRow<&M::params>               (F::u8 (49)),               // 49-176
    };

    constexpr RecordTable<M> modifierTable { modifierRows };
    static_assert (modifierTable.isSound());
}

//==================================================================================================
void modifierRecordRead (const uint8_t* data, size_t numBytes, ModifierRecord& record)
{
    modifierTable.read (data, numBytes, record);
}

void modifierRecordWrite (const ModifierRecord& record, std::vector<uint8_t>& buffer)
{
    modifierTable.write (record, buffer);
}

int normaliseModifierType (int type) noexcept
{
    // These numbers match what typeIndex() returns, not the stored type byte: a stored 3 would
    // become 0 here.
    return (type == 1 || type == 2) ? type : 0;
}

//==================================================================================================
ModifierRecord ModifierRecord::fromBase64 (const juce::String& text)
{
    const auto bytes = Base64Text::decode (text);
    ModifierRecord record;
    // Bytes missing from a short text overwrite the struct's defaults with 0, so its gains read 0,
    // not the 1024 of a newly constructed record.
    modifierRecordRead (bytes.data(), bytes.size(), record);
    return record;
}

juce::String ModifierRecord::toBase64() const
{
    std::vector<uint8_t> buffer;
    modifierRecordWrite (*this, buffer);
    // 177 is divisible by 3, so the text needs no padding: 59 groups of 4 characters.
    return Base64Text::encode (buffer);
}

int ModifierRecord::typeIndex() const noexcept
{
    switch (type)
    {
        case 2:  return 1;
        case 3:  return 2;
        default: return 0;
    }
}

int ModifierRecord::eventsInSourceIndex() const noexcept
{
    // Code 1 shares index 0 with unknown codes, so the index alone cannot tell them apart.
    switch (eventsInSource)
    {
        case 9:  return 1;
        case 11: return 2;
        default: return 0;
    }
}

int ModifierRecord::numSources() const noexcept
{
    int count = 0;

    // The bound is tested first to keep the read inside the array. Counting stops at the first
    // gap: types 17, 0, 9, 0 count as one source.
    while (count < maxSources && sourceType[at (count)] != 0)
        ++count;

    return count;
}

int ModifierRecord::numOutputs() const noexcept
{
    int count = 0;

    // Length doubles as the end mark, so lengths 0, 4 count as no outputs.
    while (count < maxOutputs && outLength[at (count)] != 0)
        ++count;

    return count;
}

int ModifierRecord::sourceTypeIndex (int i) const noexcept
{
    // Gives 4, as for an unknown type, because 0 would mean MPE X.
    if (! isSource (i))
        return 4;

    switch (sourceType[at (i)])
    {
        case typeMpeX: return 0;
        case typeMpeY: return 1;
        case typeMpeZ: return 2;
        default: return isOutputSourceCode (sourceType[at (i)]) ? 3 : 4;
    }
}

int ModifierRecord::modifierSubIndex (int i) const noexcept
{
    // 0 can also mean a source that is no modifier output; sourceTypeIndex() giving 3 tells the
    // cases apart.
    return isSource (i) ? outputSubIndex (sourceType[at (i)]) : 0;
}

int ModifierRecord::getSourceChain (int i) const noexcept       { return isSource (i) ? sourceChain[at (i)] : 0; }
int ModifierRecord::getSourcePriority (int i) const noexcept    { return isSource (i) ? sourcePriority[at (i)] : 0; }
int ModifierRecord::getSourceLength (int i) const noexcept      { return isSource (i) ? sourceLength[at (i)] : 0; }
int ModifierRecord::getSourceStride (int i) const noexcept      { return isSource (i) ? sourceStride[at (i)] : 0; }
int ModifierRecord::getOutputLength (int i) const noexcept      { return isOutput (i) ? outLength[at (i)] : 0; }
int ModifierRecord::getOutputStride (int i) const noexcept      { return isOutput (i) ? outStride[at (i)] : 0; }
int ModifierRecord::getOutputCurve (int i) const noexcept       { return isOutput (i) ? outCurve[at (i)] : 0; }

float ModifierRecord::getSourceGain (int i) const noexcept
{
    // The cast comes before the division to keep the fraction: 512 gives 0.5.
    return isSource (i) ? static_cast<float> (sourceGain[at (i)]) / unityGain : 0.0f;
}

void ModifierRecord::setSourceType (int i, int index) noexcept
{
    constexpr int typesByIndex[] { typeMpeX, typeMpeY, typeMpeZ };

    if (! isSource (i) || index < 0 || index > 2)
        return;

    sourceType[at (i)] = typesByIndex[index];
    // Overwrites any earlier length, so a different one has to be set after the type. Stride,
    // gain, chain and priority stay as they were.
    sourceLength[at (i)] = defaultSourceLength;
}

void ModifierRecord::setSourceModifier (int i, int chain, int priority) noexcept
{
    if (! isSource (i))
        return;

    // Selects sub-index 0; another sub-index needs the type written again afterwards. The casts
    // keep the low 8 bits, so 256 would be stored as 0.
    sourceType[at (i)] = outputSourceCode;
    sourceChain[at (i)] = static_cast<uint8_t> (chain);
    sourcePriority[at (i)] = static_cast<uint8_t> (priority);
}

// These setters also keep the low 8 bits: 300 is stored as 44.
void ModifierRecord::setSourceLength (int i, int length) noexcept   { if (isSource (i)) sourceLength[at (i)] = static_cast<uint8_t> (length); }
void ModifierRecord::setSourceStride (int i, int stride) noexcept   { if (isSource (i)) sourceStride[at (i)] = static_cast<uint8_t> (stride); }
void ModifierRecord::setSourceGain (int i, float gain) noexcept     { if (isSource (i)) sourceGain[at (i)] = gainWord (gain); }
void ModifierRecord::setOutputLength (int i, int length) noexcept   { if (isOutput (i)) outLength[at (i)] = static_cast<uint8_t> (length); }
void ModifierRecord::setOutputStride (int i, int stride) noexcept   { if (isOutput (i)) outStride[at (i)] = static_cast<uint8_t> (stride); }
void ModifierRecord::setOutputCurve (int i, int curve) noexcept     { if (isOutput (i)) outCurve[at (i)] = static_cast<uint8_t> (curve); }

ModifierRecord::ChordList ModifierRecord::majorChords() const noexcept  { return chordsAt (params, majorChordsInBlock); }
ModifierRecord::ChordList ModifierRecord::minorChords() const noexcept  { return chordsAt (params, minorChordsInBlock); }

bool ModifierRecord::setSourceFromMetricSource (int slot, const juce::ValueTree& metricSource)
{
    if (! isSource (slot))
        return false;

    using Ids = ModifierMetricSource::Ids;
    const auto typeText = metricSource.getProperty (Ids::type).toString();

    // Writes the type directly, not through setSourceType(), so the length is not reset to 8 and a
    // "Default" length keeps the slot's present value.
    if (typeText == "MPE X")        sourceType[at (slot)] = typeMpeX;
    else if (typeText == "MPE Y")   sourceType[at (slot)] = typeMpeY;
    else if (typeText == "MPE Z")   sourceType[at (slot)] = typeMpeZ;
    else if (typeText.startsWith ("Modifier"))
    {
        // "Modifier chain priority sub-index" as the decoder writes it; older texts end at the
        // priority. One number alone is the priority.
        auto numbers = juce::StringArray::fromTokens (typeText.fromFirstOccurrenceOf ("Modifier", false, false), " ", {});
        // The blank after "Modifier" yields an empty first token, which would otherwise be taken
        // for the chain.
        numbers.removeEmptyStrings();

        const int count = numbers.size();
        const int chain = count >= 2 ? ContentText::leadingInteger (numbers[0]) : 0;
        // StringArray returns an empty string for an index past its end, so a bare "Modifier" is
        // no out-of-range read.
        const int priority = count >= 2 ? ContentText::leadingInteger (numbers[1]) : ContentText::leadingInteger (numbers[0]);
        const int subIndex = count >= 3 ? ContentText::leadingInteger (numbers[2]) : 0;

        setSourceModifier (slot, chain, priority);
        // Has to follow setSourceModifier(), which stores 43. "Modifier 2 1 3" ends as chain 2,
        // priority 1, type 46; a sub-index of 7 is held to 3.
        sourceType[at (slot)] = outputSourceCode + juce::jlimit (0, numOutputSourceCodes - 1, subIndex);
    }

    if (const auto length = metricSource.getProperty (Ids::length).toString(); ! isDefaultText (length))
        setSourceLength (slot, ContentText::leadingInteger (length));

    if (const auto stride = metricSource.getProperty (Ids::stride).toString(); ! isDefaultText (stride))
        setSourceStride (slot, ContentText::leadingInteger (stride));

    // Passes the parsed double straight on, with no detour through the float setter. "0.5" stores
    // 512.
    if (const auto gain = metricSource.getProperty (Ids::gain).toString(); ! isDefaultText (gain))
        sourceGain[at (slot)] = gainWord (gain.getDoubleValue());

    // True means the slot was in range, not that the type text was recognised.
    return true;
}

bool ModifierRecord::setOutputFromMetricOut (int slot, const juce::ValueTree& metricOut)
{
    // The caller's slot decides the place; the tree's own index property is not read.
    if (! isOutput (slot))
        return false;

    using Ids = ModifierMetricOut::Ids;

    if (const auto length = metricOut.getProperty (Ids::length).toString(); ! isDefaultText (length))
        setOutputLength (slot, ContentText::leadingInteger (length));

    if (const auto stride = metricOut.getProperty (Ids::stride).toString(); ! isDefaultText (stride))
        setOutputStride (slot, ContentText::leadingInteger (stride));

    // The decoder writes the curve byte as its number; "Linear" is curve 0.
    const auto curve = metricOut.getProperty (Ids::curve).toString();
    // Unlike length and stride, the curve is written on each call, with no "Default" exception.
    setOutputCurve (slot, curve.equalsIgnoreCase ("Linear") ? 0 : ContentText::leadingInteger (curve));

    return true;
}
