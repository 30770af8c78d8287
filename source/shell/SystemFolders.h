#pragma once

#include <juce_core/juce_core.h>

/**
    The three system locations that every data folder is built from, as this platform offers them.
    Each can be replaced through an environment variable, which tests and tools always do so that
    nothing touches a real home folder:

    - SOLVANE_DOCUMENTS_DIR         the user's documents folder (XDG documents folder by default)
    - SOLVANE_PUBLIC_DOCUMENTS_DIR  the folder shared content goes to; there is no writable
                                    machine-wide documents folder here, so it is the user's data
                                    folder ($XDG_DATA_HOME, else ~/.local/share)
    - SOLVANE_TEMP_DIR              the temporary folder; by default a private folder (mode 0700)
                                    of this user under the system's temporary folder, never the
                                    shared folder itself, since callers delete inside it

    An empty result means the location cannot be named.
*/
namespace SystemFolders
{
    juce::File getDocumentsFolder();
    juce::File getPublicDocumentsFolder();
    juce::File getTemporaryFolder();
}
