#pragma once

#include "firmware/service/SerialToolUpdaterUtility.h"

/** The capacitive touch controller, from ".cyacd" files: tool arguments port, file. */
class CapsenseUpdaterUtility : public SerialToolUpdaterUtility
{
public:
    CapsenseUpdaterUtility();
};
