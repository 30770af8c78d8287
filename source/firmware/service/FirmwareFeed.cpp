/*
 * Parses the feed's text into items and orders them by version. read builds and sorts a list of
 * its own and swaps it in as the last step, so a failure can't leave the caller's list half
 * filled. compareVersions and the item's length both rest on readLeadingNumber, which takes text
 * without digits as 0.
 */
#include "firmware/service/FirmwareFeed.h"

#include "shell/SafeXmlReader.h"

#include <algorithm>
#include <limits>

juce::Result FirmwareFeed::read (const juce::String& text, juce::OwnedArray<Item>& items)
{
    juce::String whyNot;
    const auto root = SafeXmlReader::parse (text, whyNot);

    if (root == nullptr)
        return juce::Result::fail (whyNot);

    juce::OwnedArray<Item> fresh;

    if (auto* channel = root->getFirstChildElement())
    {
        for (auto* element : channel->getChildWithTagNameIterator ("item"))
        {
            auto item = std::make_unique<Item>();

            if (auto* date = element->getChildByName ("pubDate"))
            {
                // Only the date part is parsed: "2024-05-01 10:30" is read as "2024-05-01".
                const auto stamp = date->getAllSubText().trim().upToFirstOccurrenceOf (" ", false, false);
                item->pubDate = juce::Time::fromISO8601 (stamp).toMilliseconds();
            }

            if (auto* notes = element->getChildByName ("releaseNotesLink"))
                item->releaseNotesLink = juce::URL (notes->getAllSubText().trim());

            if (auto* enclosure = element->getChildByName ("enclosure"))
            {
                item->version = enclosure->getStringAttribute ("version");
                item->url = juce::URL (enclosure->getStringAttribute ("url"));
                item->sha256 = enclosure->getStringAttribute ("sha256");
                item->length = readLeadingNumber (enclosure->getStringAttribute ("length"));
            }

            fresh.add (item.release());
        }
    }

    // Newest first, as callers take the first item for the latest; items with equal versions keep
    // the feed's order.
    std::stable_sort (fresh.begin(), fresh.end(), [] (const Item* a, const Item* b)
    {
        return compareVersions (a->version, b->version) > 0;
    });

    items.swapWith (fresh);
    return juce::Result::ok();
}

int FirmwareFeed::compareVersions (const juce::String& a, const juce::String& b)
{
    const auto left = versionComponents (a), right = versionComponents (b);

    for (size_t i = 0; i < std::max (left.size(), right.size()); ++i)
    {
        // A missing component counts below every number: 1.2 is older than 1.2.0.
        const auto l = i < left.size() ? left[i] : -1;
        const auto r = i < right.size() ? right[i] : -1;

        if (l != r)
            return l < r ? -1 : 1;
    }

    // Equal components can still be different texts: "1.02" and "1.2" both give 1 and 2, and the
    // text then puts "1.02" first. The result is 0 only for identical texts.
    const auto texts = a.compare (b);
    return texts < 0 ? -1 : (texts > 0 ? 1 : 0);
}

std::vector<juce::int64> FirmwareFeed::versionComponents (const juce::String& version)
{
    std::vector<juce::int64> parts;

    if (version.isEmpty())
        return parts;

    // Other characters don't fail a part: "1.2b.3" gives 1, 2, 3 and "v1.2" gives 0, 2.
    for (const auto& part : juce::StringArray::fromTokens (version, ".", {}))
        parts.push_back (readLeadingNumber (part));

    return parts;
}

juce::int64 FirmwareFeed::readLeadingNumber (const juce::String& text)
{
    constexpr auto largest = std::numeric_limits<juce::int64>::max();
    juce::int64 value = 0;

    const auto trimmed = text.trimStart();   // kept: the pointer walks its characters

    for (auto p = trimmed.getCharPointer(); juce::CharacterFunctions::isDigit (*p); ++p)
    {
        const auto digit = static_cast<juce::int64> (*p - '0');
        // The test comes before the multiplication, so nothing overflows: after 922337203685477580
        // a digit 7 still fits exactly, while an 8 gives the largest value, which further digits
        // leave as it is.
        value = value > (largest - digit) / 10 ? largest : value * 10 + digit;
    }

    return value;
}
