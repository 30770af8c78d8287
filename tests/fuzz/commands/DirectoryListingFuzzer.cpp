// Feeds arbitrary bytes to the directory listing decoder, both as the blocks of a pull (cut at
// lengths the input chooses) and as joined listing data, and checks what must hold for any
// input: nothing is read past the data (AddressSanitizer), every line of the text ends in the one
// CR LF that closes it, and there are no more lines than zero bytes in the data.

#include "device/commands/PelundFileFuncs.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }

    void checkListing (const PelundFileFuncs::Bytes& data)
    {
        int replaced = 0;
        const auto text = PelundFileFuncs::listingText (data, &replaced);
        const auto utf8 = text.toStdString();

        size_t lines = 0, position = 0;
        while ((position = utf8.find ('\n', position)) != std::string::npos)
        {
            check (position > 0 && utf8[position - 1] == '\r');
            ++lines;
            ++position;
        }

        size_t carriageReturns = 0;
        for (char c : utf8)
            carriageReturns += c == '\r' ? 1 : 0;

        check (carriageReturns == lines);
        check (utf8.empty() || utf8.back() == '\n');
        check (lines <= (size_t) std::count (data.begin(), data.end(), std::uint8_t { 0 }));
        check (replaced >= 0);
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    checkListing ({ data, data + size });

    // The first byte picks the block length; the blocks keep whatever header bytes they hold.
    if (size > 1)
    {
        const size_t blockLength = 1 + data[0] % 64;
        BulkTransferRecord::Blocks blocks;

        for (size_t i = 1; i < size; i += blockLength)
            blocks.emplace_back (data + i, data + std::min (size, i + blockLength));

        const auto joined = PelundFileFuncs::joinTransferBlocks (blocks);
        check (joined.size() <= size);
        checkListing (joined);
    }

    return 0;
}
