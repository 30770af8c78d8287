/*
 * Translates between interval names and sizes in semitones by scanning one table of simple
 * intervals. Whatever exceeds an octave is taken off first as whole octaves, each worth 7 degrees
 * or 12 semitones, and added back to the result. A name or size without a row raises no error; the
 * caller gets what could be worked out.
 */
#include "content/Interval.h"

#include "content/ContentText.h"

#include <array>

namespace
{
    // The position of a letter here is the stored quality value, so reordering the letters changes
    // the meaning of every Interval.
    constexpr const char* qualityLetters = "mMPdA";

    struct IntervalRow
    {
        const char* name;
        int semitones;
    };

    // Searched front to back, the first match winning: the order decides which name a size gets.
    constexpr std::array<IntervalRow, 28> intervalTable { {
        { "P1", 0 },  { "m2", 1 },  { "M2", 2 },  { "m3", 3 },  { "M3", 4 },  { "P4", 5 },  { "P5", 7 },
        { "m6", 8 },  { "M6", 9 },  { "m7", 10 }, { "M7", 11 }, { "P8", 12 }, { "d1", -1 }, { "A1", 1 },
        { "d2", 0 },  { "A2", 3 },  { "d3", 2 },  { "A3", 5 },  { "d4", 4 },  { "A4", 6 },  { "d5", 6 },
        { "A5", 8 },  { "d6", 7 },  { "A6", 10 }, { "d7", 9 },  { "A7", 12 }, { "d8", 11 }, { "A8", 13 }
    } };

    juce::String qualityLetter (int quality)
    {
        // Quality -1 is a normal value for a name without a known letter, and must not index the
        // letters.
        if (quality < 0 || quality > 4)
            return {};

        return juce::String::charToString (static_cast<juce::juce_wchar> (qualityLetters[quality]));
    }
}

Interval Interval::fromName (const juce::String& name)
{
    Interval interval;
    interval.quality = juce::String (qualityLetters).indexOfChar (name[0]);
    interval.number = ContentText::leadingInteger (name.substring (1));

    auto simpleName = name;

    if (interval.number > 8)
    {
        // Each reduction takes 7 off the number and adds an octave; counted at once, so that a
        // huge number in a stored text costs nothing.
        const int octaves = (interval.number - 2) / 7;
        // "P15" gives (15 - 2) / 7 = 1 octave and the simple name "P8", 24 semitones in total. The
        // cap keeps the multiplication by 12 within int.
        interval.semitones = 12 * juce::jmin (octaves, 1000000);
        simpleName = qualityLetter (interval.quality) + juce::String (interval.number - 7 * octaves);
    }

    for (const auto& row : intervalTable)
    {
        if (simpleName == row.name)
        {
            interval.semitones += row.semitones;
            break;
        }
    }

    return interval;
}

Interval Interval::fromSemitones (int semitones)
{
    Interval interval;
    interval.semitones = semitones;

    int octaves = 0;
    int size = semitones;

    if (size > 12)
    {
        // Rounded so that 12 stays a "P8" instead of becoming a "P1" an octave up: 24 gives 1
        // octave and size 12, 25 gives 2 octaves and size 1.
        octaves = (size - 13) / 12 + 1;
        size -= 12 * octaves;
    }

    // These values stand when no row matches, which happens only below -1.
    interval.quality = 0;
    interval.number = 7 * octaves;

    for (const auto& row : intervalTable)
    {
        if (row.semitones == size)
        {
            interval.quality = juce::String (qualityLetters).indexOfChar (static_cast<juce::juce_wchar> (row.name[0]));
            // One digit is enough, as the table's degree numbers end at 8.
            interval.number += row.name[1] - '0';
            break;
        }
    }

    return interval;
}

juce::String Interval::getName() const
{
    return qualityLetter (quality) + juce::String (number);
}
