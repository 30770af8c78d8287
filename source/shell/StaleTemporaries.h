#pragma once

#include <juce_core/juce_core.h>

/**
    The hidden temporary files this program makes and, when it is killed or quits at the wrong
    moment, leaves behind; removed at the next start.

    Two kinds are made:
    - ".<name>.saving-<pid>-<n>-<attempt>" beside a file that FileReplacement replaces (pid and n
      in hexadecimal), in the program's own folders and in the content folders;
    - ".<uuid>.veltpreset.name" and ".<uuid>.veltsong.name" in the temporary folder, where the
      name of an item on the device is read into.

    A file is stale when it is older than the running process: it was last changed before the
    process started. One whose name carries the id of another running copy of this program is
    that copy's save in progress and is kept, as is every ".name" file while another copy uses
    the same temporary folder (each copy holds a lock on its ".in-use" file for its life).
    Only regular files of this user are removed; links are never followed.
*/
namespace StaleTemporaries
{
    /** Whether the file name is of a temporary of this program: a ".saving-" file, or a
        ".name" file when `nameFilesToo`. */
    bool isTemporaryName (const juce::String& fileName, bool nameFilesToo);

    /** Removes the stale temporaries in `folder` and the folders below it, each changed before
        `startedAt`, and logs a line for each (and for one that cannot be removed). Returns the
        files removed. */
    juce::Array<juce::File> removeFrom (const juce::File& folder, bool nameFilesToo, juce::Time startedAt);

    /** When this process started, from the system's clock at boot and the process's start
        tick; the current time when the system does not say. */
    juce::Time processStartTime();

    /** A shared lock on the folder's ".in-use" file (the folder made when missing), held while
        it lives; wasAlone says whether no other process held it when it was taken. */
    class FolderClaim
    {
    public:
        explicit FolderClaim (const juce::File& folder);
        ~FolderClaim();

        bool wasAlone() const noexcept  { return alone; }

    private:
        int fd = -1;
        bool alone = false;

        JUCE_DECLARE_NON_COPYABLE (FolderClaim)
    };

    /** At start: removes the stale temporaries from the maker folders (the program's own files,
        the content) and from the temporary folder, whose ".name" files only when no other copy
        holds a claim on it; then holds one for the rest of the process's life. */
    void removeAtStart();
}
