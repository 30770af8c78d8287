#pragma once

#include "firmware/service/FirmwareInstaller.h"

#include <juce_core/juce_core.h>

/**
    The installer of a build that carries no flashing tools: it ends every job through reportError
    with "Installing firmware is not part of this build.", so that a request still ends with its
    failure status.
*/
class UnbuiltFirmwareInstaller : public FirmwareInstaller
{
public:
    static inline const juce::String notBuiltMessage { "Installing firmware is not part of this build." };

    void installUpdate (FirmwareUpdaterService& service) override;
};
