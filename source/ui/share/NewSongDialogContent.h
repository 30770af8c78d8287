#pragma once

#include "library/LibraryContext.h"
#include "ui/framework/SolvaneOkCancelDialogContent.h"

/**
    "New Song": asked before a new song replaces the unsaved song on the device. SEND TO KIRU makes
    the song through SongManager::newSong (the first free name of "New Song", the default presets,
    its file in the user's songs folder, the library) and puts it on the device whole through
    SongDeviceSender (its file, the presets the device lacks, its slot) under the progress
    dialog; the answer to newSong's question is this dialog's own. When the device has taken the
    song the progress dialog closes with this one; what could not be done is shown in a message
    over it. CANCEL, the close action and Escape take off this dialog alone.
*/
class NewSongDialogContent : public SolvaneOkCancelDialogContent
{
public:
    NewSongDialogContent (juce::ValueTree viewPropertiesTree, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                          std::function<void()> okCallback, std::function<void()> cancelCallback);
    ~NewSongDialogContent() override;

    /** SEND TO KIRU. */
    void makeAndSendSong();

    /** Escape closes the question until it is answered; while the song is made and sent the
        progress dialog over it takes the key. */
    bool closesOnEscape() const override        { return ! working; }

private:
    void finish();

    LibraryContext libraryContext;
    bool working = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NewSongDialogContent)
};
