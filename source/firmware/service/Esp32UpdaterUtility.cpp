/*
 * Gives the shared serial-tool utility the ESP32's name, tool path and extension.
 */
#include "firmware/service/Esp32UpdaterUtility.h"

Esp32UpdaterUtility::Esp32UpdaterUtility()
    : SerialToolUpdaterUtility ("ESP32", "veltrano_esp32v4_programmer/veltrano_esp32v4_programmer.exe", ".zip", false)
{
}
