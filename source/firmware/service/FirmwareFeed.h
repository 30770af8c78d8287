#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    The firmware feed: an RSS document whose items each offer one update, read into those items.

    An item's "enclosure" element gives "version", "url", "sha256" and "length" (decimal digits up
    to the first other character, saturating); "pubDate" (ISO 8601, up to the first blank) and
    "releaseNotesLink" stand beside it. The text goes through the safe XML reader first, as the
    feed comes from outside. Plain functions: any thread.
*/
class FirmwareFeed
{
public:
    /** One item of the feed. */
    struct Item
    {
        juce::String version;
        juce::int64 pubDate = 0;            // ms since 1970; 0 when unreadable
        juce::URL url;
        juce::int64 length = 0;
        juce::URL releaseNotesLink;
        juce::String sha256;
    };

    /** The items of the first child of the document's root, newest version first (a stable sort
        by compareVersions). An item without an enclosure gives a record with an empty version.
        Fails, naming why, when the text is refused or is not XML; items is left as it was then. */
    static juce::Result read (const juce::String& text, juce::OwnedArray<Item>& items);

    /** -1, 0 or 1 as a is older than, equal to or newer than b: components as numbers (saturating),
        a missing component below 0, then the texts. A total order. */
    static int compareVersions (const juce::String& a, const juce::String& b);

    /** A version's components between its dots, each read by readLeadingNumber; none for an
        empty text. */
    static std::vector<juce::int64> versionComponents (const juce::String& version);

    /** Decimal digits up to the first other character, saturating instead of wrapping. */
    static juce::int64 readLeadingNumber (const juce::String& text);
};
