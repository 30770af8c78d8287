/*
 * Turns stored text into numbers and pieces, and numbers into text, independently of any tree.
 */
#include "content/ContentText.h"

#include <charconv>
#include <limits>

namespace ContentText
{
    int leadingInteger (const juce::String& text)
    {
        auto p = text.getCharPointer();

        while (p.isWhitespace())
            ++p;

        bool negative = false;

        if (*p == '-' || *p == '+')
        {
            negative = (*p == '-');
            ++p;
        }

        constexpr juce::int64 limit = std::numeric_limits<int>::max();
        juce::int64 value = 0;

        // Capping at 2147483648, one above the int maximum, keeps the 64-bit product from
        // overflowing however many digits follow, and still lets "-2147483648" come out exactly.
        for (; *p >= '0' && *p <= '9'; ++p)
            value = juce::jmin (limit + 1, value * 10 + static_cast<juce::int64> (*p - '0'));

        if (negative)
            return static_cast<int> (-value);

        return static_cast<int> (juce::jmin (limit, value));
    }

    juce::StringArray splitAtCommasAndBlanks (const juce::String& text)
    {
        juce::StringArray pieces;
        // Comma and blank each split, so "1, 2" also yields an empty piece, dropped below.
        pieces.addTokens (text, ", ", {});
        pieces.trim();
        pieces.removeEmptyStrings();
        return pieces;
    }

    juce::String formatDecimal (double value)
    {
        char buffer[64];
        // to_chars writes no terminating zero, so the length is taken from the returned end
        // pointer.
        const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
        return juce::String (buffer, static_cast<size_t> (result.ptr - buffer));
    }

    juce::String modifierText (int chain, int priority)
    {
        return "Modifier " + juce::String (chain) + " " + juce::String (priority);
    }
}
