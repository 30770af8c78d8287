#include "device/instances/PelundDeviceInstance.h"

#include "device/commands/PelundComm.h"
#include "shell/Pathfinder.h"

PelundDeviceInstance::PelundDeviceInstance (CommOptionsSource source)
    : KiruDeviceInstance (std::move (source))
{
}

PelundDeviceInstance::~PelundDeviceInstance()
{
    sampleManager.reset();
    deviceProperties.setListening (false);
    commProperties.setListening (false);
}

void PelundDeviceInstance::initialise (juce::ValueTree persistentRootTree, juce::ValueTree runtimeRootTree)
{
    initialiseForType (getTypeId(), std::move (persistentRootTree), std::move (runtimeRootTree));
}

void PelundDeviceInstance::createComm()
{
    comm = std::make_unique<PelundComm> (makeCommOptions());
    comm->start (persistentTree, runtimeTree);

    // Both trees exist once the link has started.
    commProperties.attachExisting (runtimeTree);
    deviceProperties.attachExisting (runtimeTree);
}

void PelundDeviceInstance::createMediaManagers()
{
    KiruDeviceInstance::createMediaManagers();

    sampleManager.reset();
    sampleManager = std::make_unique<SampleManager> (persistentTree, runtimeTree, threadPool);

    // The pool folders are watched when they exist; the "Common" folders are made.
    for (auto location : { Pathfinder::publicDocuments, Pathfinder::documents })
        sampleManager->addWatchedFolder (Pathfinder::getSamplePoolsFolder (Pathfinder::getMakerFolder (location, "Common")));
}

juce::Identifier PelundDeviceInstance::getTypeId() const
{
    return "PelundType";
}
