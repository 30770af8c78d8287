/*
 * Wraps two binaries compiled into the program as named recovery images; each call copies the
 * bytes into a new MemoryBlock, so the result owns its data.
 */
#include "firmware/EmbeddedFirmware.h"

#include "EmbeddedToolData.h"

namespace EmbeddedFirmware
{
    RecoveryImage serialLoaderImage()
    {
        return { "pelund_SerialLoader_1_0_78e7902.bin",
                 juce::MemoryBlock (EmbeddedToolData::serial_loader_bin, (size_t) EmbeddedToolData::serial_loader_binSize) };
    }

    RecoveryImage executeInPlaceImage()
    {
        return { "pelund_XiP_BEE_1_0_3_b1766a8.bin",
                 juce::MemoryBlock (EmbeddedToolData::execute_in_place_bin, (size_t) EmbeddedToolData::execute_in_place_binSize) };
    }
}
