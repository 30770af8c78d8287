#pragma once

#include "device/instances/DeviceInstancePair.h"
#include "device/instances/DeviceTypeList.h"

#include <functional>
#include <memory>
#include <vector>

/**
    Makes and owns, for the life of the program, the device instance and the UI instance of each
    registered device type, and activates one pair.

    Registration (initialise): one "DeviceType" child per type id under the run-time root's
    "DeviceTypeList", then per child, in order, the pair: the UI instance from the factory (none is
    allowed), the device instance of the type, whose operations run as initialise,
    attachAppProperties, createComm, startFirmwareUpdateCheck and, only when there is a UI instance,
    createMediaManagers. A type id without a device instance of its own is logged and makes no pair.

    Activation enables the device instance, initialises the UI instance (when there is one) and
    hands it to onUiInstanceActivated; the pair becomes the only active one. An id no pair has
    changes nothing.

    Message thread only.
*/
class DeviceTypeRegistry
{
public:
    using UiInstanceFactory = std::function<std::unique_ptr<UiInstance> (const juce::Identifier& typeId)>;
    using DeviceInstanceFactory = std::function<std::unique_ptr<DeviceInstance> (const juce::Identifier& typeId,
                                                                                 DeviceInstance::CommOptionsSource)>;
    using UiInstanceActivated = std::function<void (UiInstance*)>;

    /** Device instances of "KiruType" and "PelundType". */
    DeviceTypeRegistry();
    /** Device instances from the factory (tests); a null result makes no pair. */
    explicit DeviceTypeRegistry (DeviceInstanceFactory deviceInstanceFactory);
    ~DeviceTypeRegistry();

    /** Once, at start-up. The UI factory must be given. commOptions makes the options of each
        device instance's link. */
    void initialise (juce::ValueTree persistentRootTree, juce::ValueTree runtimeRootTree,
                     const std::vector<juce::Identifier>& typeIds,
                     UiInstanceActivated onUiInstanceActivated,
                     UiInstanceFactory uiInstanceFactory,
                     DeviceInstance::CommOptionsSource commOptions);

    void addDeviceTypes (const std::vector<juce::Identifier>& typeIds);
    void createInstancesForType (const juce::Identifier& typeId);
    void activateDeviceType (const juce::Identifier& typeId);

    /** The type id of the active pair's device instance; the null id before any activation. */
    juce::Identifier getActiveDeviceTypeId() const;

    /** The pairs in creation order. */
    const std::vector<std::unique_ptr<DeviceInstancePair>>& getInstances() const noexcept   { return instances; }
    const std::vector<DeviceInstancePair*>& getActiveInstances() const noexcept             { return activeInstances; }
    DeviceTypeList& getDeviceTypeList() noexcept                                            { return deviceTypeList; }

    /** The device instance of the two known type ids; none for any other. */
    static std::unique_ptr<DeviceInstance> makeDeviceInstance (const juce::Identifier& typeId,
                                                               DeviceInstance::CommOptionsSource commOptions);

    static inline const juce::Identifier kiruTypeId { "KiruType" };
    static inline const juce::Identifier pelundTypeId { "PelundType" };

private:
    PersistentRootProperties persistentRoot;
    RuntimeRootProperties runtimeRoot;
    DeviceTypeList deviceTypeList;
    std::vector<std::unique_ptr<DeviceInstancePair>> instances;
    std::vector<DeviceInstancePair*> activeInstances;
    UiInstanceFactory uiInstanceFactory;
    UiInstanceActivated onUiInstanceActivated;

    const DeviceInstanceFactory deviceInstanceFactory;
    DeviceInstance::CommOptionsSource commOptionsSource;

    JUCE_DECLARE_NON_COPYABLE (DeviceTypeRegistry)
};
