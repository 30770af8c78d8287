/*
 * Works out the base folders from environment variables, falling back to the platform's defaults.
 * An override comes first and is resolved against the working directory, so it may be relative.
 * Only the default temporary folder is created and checked here.
 */
#include "shell/SystemFolders.h"

#include "shell/VeltLogger.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    juce::String environment (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    }

    juce::File homeFolder()
    {
        // An unset variable reads as empty, and a relative path counts as no home at all, so
        // callers must test for an empty File.
        const auto home = environment ("HOME");
        return juce::File::isAbsolutePath (home) ? juce::File (home) : juce::File();
    }

    /** True when `path` is a real folder (not a link) owned by this user; it is then made private. */
    bool makeFolderPrivate (const juce::String& path)
    {
        struct stat info {};

        if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid())
            return false;

        // The mask picks the group and other bits: 0755 leaves 0055, so the mode is changed, while
        // 0700 leaves 0 and needs no change.
        return (info.st_mode & 0077) == 0 || ::chmod (path.toRawUTF8(), 0700) == 0;
    }

    juce::File makePrivateTemporaryFolder()
    {
        auto systemTemp = environment ("TMPDIR");

        if (! juce::File::isAbsolutePath (systemTemp))
            systemTemp = "/tmp";

        const juce::File candidate = juce::File (systemTemp).getChildFile ("solvane-" + juce::String ((int) ::getuid()));
        const auto path = candidate.getFullPathName();

        // EEXIST is the normal case after the first run; the check below then decides whether the
        // existing folder will do. mkdir makes no parents, so a missing TMPDIR folder gives an
        // empty result.
        if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
            return {};

        // Someone else's folder, or a link planted under that name, is never used.
        if (! makeFolderPrivate (path))
        {
            VeltLogger::log ("SystemFolders", "Refused the temporary folder " + path
                                                  + ": not a folder of this user's (a link, a file or another user's folder)");
            return {};
        }

        return candidate;
    }
}

namespace SystemFolders
{
    juce::File getDocumentsFolder()
    {
        if (const auto overridden = environment ("SOLVANE_DOCUMENTS_DIR"); overridden.isNotEmpty())
            return juce::File::getCurrentWorkingDirectory().getChildFile (overridden);

        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    }

    juce::File getPublicDocumentsFolder()
    {
        if (const auto overridden = environment ("SOLVANE_PUBLIC_DOCUMENTS_DIR"); overridden.isNotEmpty())
            return juce::File::getCurrentWorkingDirectory().getChildFile (overridden);

        // A relative XDG_DATA_HOME is ignored, as if it were unset.
        if (const auto dataHome = environment ("XDG_DATA_HOME"); juce::File::isAbsolutePath (dataHome))
            return juce::File (dataHome);

        const auto home = homeFolder();
        return home == juce::File() ? juce::File() : home.getChildFile (".local/share");
    }

    juce::File getTemporaryFolder()
    {
        // An override is returned as it stands, without being created or made private.
        if (const auto overridden = environment ("SOLVANE_TEMP_DIR"); overridden.isNotEmpty())
            return juce::File::getCurrentWorkingDirectory().getChildFile (overridden);

        return makePrivateTemporaryFolder();
    }
}
