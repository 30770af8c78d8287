#pragma once

#include "device/instances/DeviceInstance.h"
#include "device/instances/UiInstance.h"

#include <memory>

/** A device type's two instances. The UI instance, which may be missing, is declared last so that
    it goes first: it may hold wrappers of the device instance's trees. */
struct DeviceInstancePair
{
    std::unique_ptr<DeviceInstance> deviceInstance;
    std::unique_ptr<UiInstance> uiInstance;
};
