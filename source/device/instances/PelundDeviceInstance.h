#pragma once

#include "device/KiruDeviceProperties.h"
#include "device/instances/KiruDeviceInstance.h"
#include "library/SampleManager.h"

#include <memory>

/**
    The device instance of "PelundType", the one the program registers and activates: the first
    generation's instance with a PelundComm link (its file, slot and counter requests), a sample
    manager watching the sample-pool folders, and its own wrapper of the device tree ("Kiru").

    Message thread only, as its base; the link runs its own threads and posts its tree writes to
    the message thread (docs/device-tree-threads.md).
*/
class PelundDeviceInstance : public KiruDeviceInstance,
                             private juce::ValueTree::Listener
{
public:
    explicit PelundDeviceInstance (CommOptionsSource commOptionsSource);
    ~PelundDeviceInstance() override;

    void initialise (juce::ValueTree persistentRootTree, juce::ValueTree runtimeRootTree) override;
    void createComm() override;
    void createMediaManagers() override;
    juce::Identifier getTypeId() const override;

    KiruDeviceProperties& getDeviceProperties() noexcept    { return deviceProperties; }
    SampleManager* getSampleManager() const noexcept        { return sampleManager.get(); }

protected:
    KiruDeviceProperties deviceProperties;
    std::unique_ptr<SampleManager> sampleManager;
};
