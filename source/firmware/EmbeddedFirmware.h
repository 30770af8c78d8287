#pragma once

#include "firmware/FirmwareRecovery.h"

/** The two recovery images the program carries (placeholders in this build: see PlaceholderImage). */
namespace EmbeddedFirmware
{
    RecoveryImage serialLoaderImage();      // "pelund_SerialLoader_1_0_78e7902.bin", 33,448 bytes
    RecoveryImage executeInPlaceImage();    // "pelund_XiP_BEE_1_0_3_b1766a8.bin", 955,648 bytes
}
