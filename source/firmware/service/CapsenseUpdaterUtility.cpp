/*
 * Sets up the serial tool base class for this controller, adding no behaviour.
 */
#include "firmware/service/CapsenseUpdaterUtility.h"

CapsenseUpdaterUtility::CapsenseUpdaterUtility()
    : SerialToolUpdaterUtility ("Capsense Bootloader", "capsense/pelund_capsense_bootloader_0.2.0.exe", ".cyacd", true)
{
}
