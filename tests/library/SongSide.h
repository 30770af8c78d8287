#pragma once

// The song side of the device instance on the device type's two trees, as the end-to-end runs of
// the library against the device peer set it up: the preset library and the built-in tunings, a
// song manager watching the user's Songs folder, the edit buffer bound to the device's song and
// one holder's song actions. Made after the link has started on the trees.

#include "library/LibraryContext.h"
#include "library/PresetLibrary.h"
#include "library/SongEditBufferManager.h"
#include "library/SongManager.h"
#include "shell/ValueTreeHelpers.h"

#include <memory>

struct SongSide
{
    SongSide (juce::ValueTree persistent, juce::ValueTree runtime)
    {
        presets.attachOrCreate (runtime);
        tunings.attachOrCreate (runtime);
        tunings.setTree (makeBuiltInTuningLibraryTree());
        songs = std::make_unique<SongManager> (persistent, runtime, pool);
        songs->addWatchedFolder (SongLibrary::getUserSongsFolder());
        editBuffer.setupBindings (persistent, runtime);
        SongManager::bindViewModel (context, persistent, runtime);
    }

    juce::ThreadPool pool { 2 };
    PresetLibrary presets;
    TuningLibrary tunings;
    std::unique_ptr<SongManager> songs;
    SongEditBufferManager editBuffer;
    LibraryContext context;
};
