#pragma once

#include "firmware/service/SerialToolUpdaterUtility.h"

/** The ESP32, from ".zip" packages: tool arguments file, port. */
class Esp32UpdaterUtility : public SerialToolUpdaterUtility
{
public:
    Esp32UpdaterUtility();
};
