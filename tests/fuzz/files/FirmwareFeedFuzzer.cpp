// Arbitrary text as the firmware feed. What must hold for any input: a refused or unreadable text
// leaves the earlier items as they were; a read one gives items newest first, each length at or
// above zero, and the version order stays a total order on them (antisymmetric, each equal to
// itself).

#include "firmware/service/FirmwareFeed.h"

#include <cstdint>
#include <cstdlib>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    juce::OwnedArray<FirmwareFeed::Item> items;
    items.add (new FirmwareFeed::Item { "earlier", 0, {}, 1, {}, {} });

    if (FirmwareFeed::read (text, items).failed())
    {
        check (items.size() == 1 && items[0]->version == "earlier");
        return 0;
    }

    for (int i = 0; i < items.size(); ++i)
    {
        const auto& version = items[i]->version;
        check (items[i]->length >= 0);
        check (FirmwareFeed::compareVersions (version, version) == 0);

        if (i > 0)
        {
            const auto& newer = items[i - 1]->version;
            check (FirmwareFeed::compareVersions (newer, version) >= 0);
            check (FirmwareFeed::compareVersions (version, newer) == -FirmwareFeed::compareVersions (newer, version));
        }
    }

    return 0;
}
