// Stand-ins for the generated archive data of the program's flashing tools: the fuzzer hands the
// unpacker its own bytes, never these.
#pragma once

namespace EmbeddedToolData
{
    inline const char esp32_programmer_zip[1] {}, dfu_util_zip[1] {}, capsense_zip[1] {}, kiru_fw_zip[1] {}, nxp_zip[1] {};
    constexpr int esp32_programmer_zipSize = 0, dfu_util_zipSize = 0, capsense_zipSize = 0, kiru_fw_zipSize = 0, nxp_zipSize = 0;
}
