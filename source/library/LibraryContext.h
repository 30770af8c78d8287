#pragma once

#include "comm/state/CommProperties.h"
#include "content/TuningLibrary.h"
#include "device/KiruDeviceProperties.h"
#include "library/PresetLibrary.h"
#include "library/SongEditBufferInterface.h"
#include "library/SongLibrary.h"
#include "shell/QuitHold.h"
#include "shell/RuntimeRootProperties.h"

#include <functional>

/**
    The wrappers and the pending state of one holder of song actions (a song view, a library view,
    the edit-buffer manager). Built unbound; its holder calls SongManager::bindViewModel once with
    the device type's run-time tree, which binds the wrappers to that tree's children and installs
    the callbacks that finish a pull or a load.

    The callbacks keep the context's address, so a context stays where it was built: its holder
    keeps it by value and it is neither copied nor moved. Message thread only.

    Destroyed in reverse order: the hooks first, then the root tree and the wrappers, so nothing
    the wrappers' callbacks reach outlives them.
*/
struct LibraryContext
{
    LibraryContext();
    ~LibraryContext();

    RuntimeRootProperties runtime;
    CommProperties comm;
    KiruDeviceProperties device { KiruDeviceProperties::Ids::treeType };
    SongLibrary songLibrary;
    PresetLibrary presetLibrary;
    SongEditBufferInterface editBuffer;
    TuningLibrary tuningLibrary;

    /** The tree that holds all of the above as children. */
    juce::ValueTree root;

    /** A song pull was requested and its completion has not been seen. */
    bool awaitingSongPull = false;
    /** A song load was requested and its completion has not been seen. */
    bool awaitingSongLoad = false;
    /** The edit buffer was asked to save and its answer (saveStatus) has not been seen. */
    bool awaitingSongSave = false;

    /** What the last action could not do, for the view to show in onDone; empty when it did all
        it was asked. Cleared when an action starts. */
    juce::String failure;
    /** What the last action did, in one line for the view to show in onDone; empty when it failed
        or has nothing to tell. Cleared when an action starts. */
    juce::String success;

    // Called only when set.
    std::function<void()> onSongPulled;     // what to do when the pending pull completes
    std::function<void()> onBusy;           // work starts (a view opens its progress dialog)
    std::function<void()> onDone;           // work finished, or was given up when the device went

    /** Holds a quit while a pull, load or save is pending, for at most quitBoundMs; declared
        last, so that a context that goes with a quit held releases it before anything else goes. */
    static constexpr int quitBoundMs = 30000;
    QuitHold quitHold { "the song's pull, load or save", quitBoundMs };

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryContext)
    JUCE_DECLARE_NON_COPYABLE (LibraryContext)
};
