/*
 * Sets the root folder that a simulated device's paths resolve against.
 */
#include "comm/DeviceSimulator.h"

DeviceSimulator::DeviceSimulator (const juce::File& rootFolder)
    : root (rootFolder)
{
}

DeviceSimulator::~DeviceSimulator() = default;
