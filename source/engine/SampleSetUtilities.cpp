/*
 * Converts a sample set between the text lists in its ValueTree and the arrays of the engine
 * record. The parsers take the first numbers or bracket groups they find and store them with low
 * bits only. The writers run the other way and touch the tree only when the text differs. Layer
 * and range counts are not stored as such: they follow from the number of thresholds plus one, so
 * the note list has to be parsed before the velocity list.
 */
#include "engine/SampleSetUtilities.h"

#include <cmath>

namespace
{
    /** Leading blanks, an optional sign, digits; anything else ends the number (none: 0). The
        value wraps in 32 bits, which keeps the low bits that the lists store. */
    uint32_t readDecimal (const juce::String& text)
    {
        // The zero that ends the string stops every loop here, so empty text falls through to 0.
        auto p = text.getCharPointer();
        while (*p == ' ' || *p == '\t')
            ++p;

        bool negative = false;
        if (*p == '-' || *p == '+')
            negative = *p++ == '-';

        uint32_t value = 0;
        while (*p >= '0' && *p <= '9')
            value = value * 10u + static_cast<uint32_t> (*p++ - '0');

        // Unsigned subtraction wraps by definition: "-1" becomes 0xFFFFFFFF, which a byte list
        // stores as 255 and a short list as 65535.
        return negative ? 0u - value : value;
    }

    /** Cuts the next value off the front of rest. */
    juce::String nextValue (juce::String& rest)
    {
        // A comma at the very end leaves rest empty, so "5," is one value; a comma at the front
        // gives an empty first value, which reads as 0.
        const int comma = rest.indexOfChar (',');
        juce::String value = comma < 0 ? rest : rest.substring (0, comma);
        rest = comma < 0 ? juce::String() : rest.substring (comma + 1);
        return value;
    }

    void setIfChanged (juce::ValueTree& tree, const juce::Identifier& id, const juce::String& text,
                       juce::ValueTree::Listener* excluded)
    {
        // An absent property also reads as "", so hasProperty is asked too; otherwise an empty
        // list would never be created in the tree.
        if (tree.getProperty (id).toString() == text && tree.hasProperty (id))
            return;

        if (excluded != nullptr)
            tree.setPropertyExcludingListener (excluded, id, text, nullptr);
        else
            tree.setProperty (id, text, nullptr);
    }
}

int parseByteList (juce::StringRef text, uint8_t* dest, int max)
{
    juce::String rest (text);
    int count = 0;

    while (rest.isNotEmpty() && count < max)
    {
        const auto byte = static_cast<uint8_t> (readDecimal (nextValue (rest)));
        // The value is stored before it is known to count, and a 0 is overwritten by the next one:
        // "5,0,7" gives 5,7 and returns 2. 256 is dropped as well, since its low 8 bits are 0.
        dest[count] = byte;
        if (byte != 0)
            ++count;
    }

    return count;
}

int parseShortList (juce::StringRef text, uint16_t* dest)
{
    juce::String rest (text);
    int count = 0;

    // Zeros stay because slot 0 is a valid map entry; values after the fourth are ignored.
    while (rest.isNotEmpty() && count < 4)
        dest[count++] = static_cast<uint16_t> (readDecimal (nextValue (rest)));

    return count;
}

juce::String joinByteList (const uint8_t* values, int count)
{
    juce::StringArray parts;
    for (int i = 0; i < count; ++i)
        parts.add (juce::String (values[i]));
    return parts.joinIntoString (",");
}

juce::String joinShortList (const uint16_t* values, int count)
{
    juce::StringArray parts;
    for (int i = 0; i < count; ++i)
        parts.add (juce::String (values[i]));
    return parts.joinIntoString (",");
}

int splitBracketGroups (const juce::String& text, juce::String (&groups)[32])
{
    int count = 0;
    int from = 0;

    while (count < 32)
    {
        const int open = text.indexOfChar (from, '[');
        if (open < 0)
            break;

        const int close = text.indexOfChar (open + 1, ']');
        if (close < 0)
            break;

        groups[count++] = text.substring (open + 1, close);
        // The search goes on behind the closing bracket, so text between groups is skipped: "[1,2]
        // x [3]" gives "1,2" and "3".
        from = close + 1;
    }

    return count;
}

int frequencyToNote (float frequency)
{
    if (! std::isfinite (frequency) || frequency <= 0.0f)
        return 60;

    // The offset already holds the half that turns truncation into rounding: 261.63 Hz comes to
    // about 60.5 and is cut to 60.
    return static_cast<int> (std::log (frequency) * 17.31234f - 35.87632f);
}

int SampleSetUtilities::getSampleIndex (const juce::ValueTree& tree)
{
    return tree.getProperty (sampleIndexId).toString().getIntValue();
}

juce::ValueTree SampleSetUtilities::findSampledSound (const juce::ValueTree& sampleSet, int slot)
{
    // A child without a sampleIndex reads as 0 and therefore matches slot 0.
    for (const auto& child : sampleSet)
        if (child.hasType (sampledSoundType) && getSampleIndex (child) == slot)
            return child;

    return {};
}

void SampleSetUtilities::parseNoteThresholds (stSampleSet& record, const juce::ValueTree& sampleSet)
{
    const auto text = sampleSet.getProperty (noteThresholdsId).toString();
    // Thresholds separate ranges, so there is one range more than values: "55,79,91" gives 4, an
    // empty list 1. The limit of maxRanges - 1 keeps the sum within maxRanges.
    record.numRanges = static_cast<uint8_t> (parseByteList (text, record.noteThreshold, stSampleSet::maxRanges - 1) + 1);
}

void SampleSetUtilities::parseVelocityThresholds (stSampleSet& record, const juce::ValueTree& sampleSet)
{
    juce::String groups[32];
    const int count = splitBracketGroups (sampleSet.getProperty (velocityThresholdsId).toString(), groups);

    if (count == 0)
    {
        for (auto& layers : record.numLayers)
            layers = 1;
        return;
    }

    for (int i = 0; i < count; ++i)
        record.numLayers[i] = static_cast<uint8_t> (parseByteList (groups[i], record.velocityThreshold[i], stSampleSet::maxLayers - 1) + 1);

    // Uses numRanges from parseNoteThresholds. With 4 ranges and "[32,80][32,80][]" the groups
    // give 3, 3 and 1 layers, and this loop gives the fourth range 1.
    for (int i = count; i < record.numRanges && i < stSampleSet::maxRanges; ++i)
        record.numLayers[i] = 1;
}

void SampleSetUtilities::parseSampleMap (stSampleSet& record, const juce::ValueTree& sampleSet)
{
    // parseShortList writes only the values it finds, so without this reset a shorter map would
    // leave slots of the previous set in the record.
    for (auto& range : record.sampleIndex)
        for (auto& slot : range)
            slot = 0;

    juce::String groups[32];
    const int count = splitBracketGroups (sampleSet.getProperty (sampleMapId).toString(), groups);

    for (int i = 0; i < count; ++i)
        parseShortList (groups[i], record.sampleIndex[i]);
}

void SampleSetUtilities::writeNoteThresholds (juce::ValueTree& sampleSet, const stSampleSet& record, juce::ValueTree::Listener* excluded)
{
    // The last range has no threshold. A record with no ranges gives -1 here, which joinByteList
    // turns into "".
    const int count = std::min (int (record.numRanges), int (stSampleSet::maxRanges)) - 1;
    setIfChanged (sampleSet, noteThresholdsId, joinByteList (record.noteThreshold, count), excluded);
}

void SampleSetUtilities::writeVelocityThresholds (juce::ValueTree& sampleSet, const stSampleSet& record, juce::ValueTree::Listener* excluded)
{
    juce::String text;
    // A range with one layer has no threshold but still writes "[]", because groups belong to
    // ranges by position.
    for (int i = 0; i < record.numRanges && i < stSampleSet::maxRanges; ++i)
        text << "[" << joinByteList (record.velocityThreshold[i], std::min (int (record.numLayers[i]), stSampleSet::maxLayers) - 1) << "]";

    setIfChanged (sampleSet, velocityThresholdsId, text, excluded);
}

void SampleSetUtilities::writeSampleMap (juce::ValueTree& sampleSet, const stSampleSet& record, juce::ValueTree::Listener* excluded)
{
    juce::String text;
    // Unlike the thresholds, the map has one entry per layer, so nothing is subtracted: 3 layers
    // write 3 slots.
    for (int i = 0; i < record.numRanges && i < stSampleSet::maxRanges; ++i)
        text << "[" << joinShortList (record.sampleIndex[i], std::min (int (record.numLayers[i]), stSampleSet::maxLayers)) << "]";

    setIfChanged (sampleSet, sampleMapId, text, excluded);
}

bool SampleSetUtilities::usesLocalOrPool (const juce::ValueTree& sampleSet, const juce::String& pool)
{
    for (const auto& child : sampleSet)
        if (child.hasType (sampledSoundType) && (! child.hasProperty (poolId) || child.getProperty (poolId).toString() == pool))
            return true;

    return false;
}

bool SampleSetUtilities::hasLocalSamples (const juce::ValueTree& sampleSet)
{
    for (const auto& child : sampleSet)
        if (child.hasType (sampledSoundType) && ! child.hasProperty (poolId))
            return true;

    return false;
}

juce::ValueTree SampleSetUtilities::createDefaultSampleSet()
{
    juce::ValueTree tree (sampleSetType);
    tree.setProperty (nameId, juce::String(), nullptr);
    tree.setProperty (noteThresholdsId, juce::String(), nullptr);
    tree.setProperty (velocityThresholdsId, "[]", nullptr);
    tree.setProperty (sampleMapId, "[]", nullptr);
    return tree;
}
