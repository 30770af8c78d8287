#pragma once

#include "comm/protocol/Comm.h"
#include "shell/PersistentRootProperties.h"
#include "shell/RuntimeRootProperties.h"

#include <functional>
#include <memory>

/**
    The device side of one device type: its link, its device trees, its media managers, its
    factory content and its local folders. The device type registry makes one per registered type
    and calls the virtual operations below in a fixed order: initialise, attachAppProperties,
    createComm, startFirmwareUpdateCheck and, only when the type has a UI instance,
    createMediaManagers (once); enable when the type is activated.

    Everything the instance keeps lives under its two subtrees, the persistent root's and the
    run-time root's child named by its type id; the persistent one is saved in "app.properties".

    The link is made with the options the registry was given (the program's come from the command
    line; tests give a scripted transport or a peer's port). Message thread only; the link runs its
    own threads (Comm.h).
*/
class DeviceInstance
{
public:
    using CommOptionsSource = std::function<CommOptions()>;

    explicit DeviceInstance (CommOptionsSource commOptionsSource);

    /** Deletes the link first, which stops its threads, then lets go of the trees. */
    virtual ~DeviceInstance();

    virtual void initialise (juce::ValueTree persistentRootTree, juce::ValueTree runtimeRootTree) = 0;

    /** Binds the root wrappers (creating nothing) and finds or makes the type's child of each root. */
    virtual void initialiseForType (const juce::Identifier& typeId,
                                    juce::ValueTree persistentRootTree, juce::ValueTree runtimeRootTree);

    virtual void attachAppProperties() = 0;
    virtual void createComm() = 0;
    virtual void startFirmwareUpdateCheck() = 0;
    virtual void createMediaManagers() = 0;
    virtual void enable() = 0;
    virtual void disable() = 0;
    virtual juce::Identifier getTypeId() const = 0;

    juce::ValueTree getPersistentTree() const           { return persistentTree; }
    juce::ValueTree getRuntimeTree() const              { return runtimeTree; }
    Comm* getComm() const noexcept                      { return comm.get(); }

protected:
    /** The options for a new link: the source's, or the defaults when it has none. */
    CommOptions makeCommOptions() const;

    PersistentRootProperties persistentRoot;
    RuntimeRootProperties runtimeRoot;
    juce::ValueTree persistentTree, runtimeTree;
    std::unique_ptr<Comm> comm;

private:
    const CommOptionsSource commOptionsSource;

    JUCE_DECLARE_NON_COPYABLE (DeviceInstance)
};
