// Plays a device that answers a total-length-first pull with arbitrary bytes: the input's first
// four bytes are the announced total (kept small), the rest is cut into the answers to each chunk
// request at lengths the input chooses. Whatever the device sends, the pull's checks either refuse
// an answer or let through exactly the announced total, and nothing is read past the data.

#include "comm/protocol/BulkTransferRecord.h"
#include "device/commands/PelundFileFuncs.h"

#include <algorithm>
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

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;

    const std::uint32_t total = (std::uint32_t) (data[0] | data[1] << 8) % 4096;
    const size_t cut = 1 + data[2] % 16;     // how much the device pads or cuts each answer
    const bool pad = (data[3] & 1) != 0;
    size_t position = 4;

    BulkTransferRecord::Blocks answers;
    bool refused = false;

    // The rest behind the total, as the device sends it: a zero header, or what the input says.
    {
        const size_t restLength = (data[3] & 2) != 0 ? std::min (size - position, cut) : 8;
        std::vector<std::uint8_t> rest (restLength, 0);
        if ((data[3] & 2) != 0)
            std::copy (data + position, data + position + restLength, rest.begin());
        position += (data[3] & 2) != 0 ? restLength : 0;
        refused = BulkTransferRecord::checkTotalReplyRest (rest).isNotEmpty();
        answers.push_back (rest);
    }

    for (std::uint32_t offset = 0; offset < total && ! refused; offset += BulkTransferRecord::maxChunkLength)
    {
        const auto length = std::min (total - offset, BulkTransferRecord::maxChunkLength);
        const auto request = BulkTransferRecord::makeChunkRequest (length, offset);

        // The device's answer: its own header (the request's, or bytes of the input) and data.
        std::vector<std::uint8_t> answer (request);
        if ((data[3] & 4) != 0 && position + 8 <= size)
        {
            std::copy (data + position, data + position + 8, answer.begin());
            position += 8;
        }

        size_t carried = length;
        if ((data[3] & 8) != 0)
            carried = pad ? length + cut : (length > cut ? length - cut : 0);

        for (size_t i = 0; i < carried; ++i)
            answer.push_back (position < size ? data[position++] : (std::uint8_t) i);

        refused = BulkTransferRecord::checkChunkReply (request, answer).isNotEmpty();
        answers.push_back (std::move (answer));
    }

    if (! refused)
        check (PelundFileFuncs::joinTransferBlocks (answers).size() == total);

    return 0;
}
