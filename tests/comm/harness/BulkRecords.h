#pragma once

#include "comm/protocol/BulkTransferRecord.h"

#include <functional>

/** A pull of these request blocks, handing what it received to `onComplete`. */
inline BulkTransferRecord makePullRecord (std::uint16_t type, BulkTransferRecord::Blocks requests, bool chunked,
                                          std::function<void (BulkTransferRecord::Blocks)> onComplete)
{
    BulkTransferRecord record;
    record.type = type;
    record.isPull = true;
    record.chunked = chunked;
    record.blocks = std::move (requests);
    record.onComplete = std::move (onComplete);
    return record;
}
