/*
 * Builds the program's paths by appending names to a base folder, and finds out whether a path can
 * be written. Path building rests on two helpers: below only joins names and passes an empty File
 * on as empty, while madeBelow also creates the folder and returns its path whether or not that
 * worked. The writability checks try the real operation on the disk and report what the system
 * answers. No state is kept between calls, so a folder deleted while the program runs is made
 * again by the next call that creates it.
 */
#include "shell/Pathfinder.h"

#include "shell/SystemFolders.h"
#include "shell/VeltLogger.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    const juce::String logSource ("Pathfinder");
    const juce::String makerFolderName ("Veltrano");

    // The preset folder of each part 0 to 3, on the computer and on the device alike.
    const char* const partFolders[] { "Drum", "Bass", "Chord", "Lead" };

    /** base/relative, or an empty File when the base could not be named (an empty File would
        otherwise resolve against the root folder). */
    juce::File below (const juce::File& base, const juce::String& relative)
    {
        return base == juce::File() ? juce::File() : base.getChildFile (relative);
    }

    juce::File madeBelow (const juce::File& base, const juce::String& relative)
    {
        auto folder = below (base, relative);
        Pathfinder::ensureDirectoryExists (folder);
        return folder;
    }

    juce::File appDocumentsFile (const juce::String& name)
    {
        return below (Pathfinder::getAppDocumentsFolder(), name);
    }
}

namespace Pathfinder
{
    bool ensureDirectoryExists (const juce::File& folder)
    {
        // Caught before any disk access; callers reach this with an empty File when a system
        // location could not be named, and the log line is then the only trace.
        if (folder == juce::File())
        {
            VeltLogger::log (logSource, "Cannot create a folder without a path");
            return false;
        }

        if (folder.isDirectory())
            return true;

        if (const auto result = folder.createDirectory(); result.failed())
        {
            VeltLogger::log (logSource, "Failed to create " + folder.getFullPathName() + ": " + result.getErrorMessage());
            return false;
        }

        return true;
    }

    juce::File getMakerFolder (int location, const juce::String& name)
    {
        // Stays empty for a location other than the two below; the empty File then passes through
        // both joins and is returned after ensureDirectoryExists has logged it.
        juce::File base;

        if (location == publicDocuments)
            base = SystemFolders::getPublicDocumentsFolder();
        else if (location == documents)
            base = SystemFolders::getDocumentsFolder();

        auto folder = below (base, makerFolderName);

        if (name.isNotEmpty())
            folder = below (folder, name);

        ensureDirectoryExists (folder);
        return folder;
    }

    juce::Result checkFolderWritable (const juce::File& folder)
    {
        if (folder == juce::File())
            return juce::Result::fail ("the folder has no path");

        if (! folder.isDirectory())
        {
            // On failure the loop climbs from the folder towards the root, whose parent is itself,
            // which ends it. With a file at /a/b and /a/b/c wanted, c does not exist, b exists and
            // is no folder, so the message names /a/b. When nothing is in the way, the system's
            // own reason is returned.
            if (const auto made = folder.createDirectory(); made.failed())
            {
                // The system only says "File exists": name what is in the way.
                for (auto above = folder; above != above.getParentDirectory(); above = above.getParentDirectory())
                    if (above.exists() && ! above.isDirectory())
                        return juce::Result::fail (above.getFullPathName() + " is a file, not a folder");

                return made;
            }
        }

        // The process id keeps two running copies of the program from using the same probe name in
        // a shared folder.
        const auto probe = folder.getChildFile (".write-check-" + juce::String ((int) ::getpid())).getFullPathName();
        // O_EXCL makes the open fail when the name is already taken, so the unlink below removes
        // only a file that this call created.
        const int fd = ::open (probe.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0600);

        if (fd < 0)
            return juce::Result::fail (std::strerror (errno));

        ::close (fd);
        ::unlink (probe.toRawUTF8());
        return juce::Result::ok();
    }

    juce::Result checkWritable (const juce::File& file)
    {
        if (file == juce::File())
            return juce::Result::fail ("the file has no path");

        // Checked first, and with a side effect: the parent folder is made when missing, even if a
        // later check fails.
        if (const auto folder = checkFolderWritable (file.getParentDirectory()); folder.failed())
            return folder;

        if (file.isDirectory())
            return juce::Result::fail ("a folder is in its place");

        if (file.exists())
        {
            // Opened without O_TRUNC or O_CREAT and closed again unwritten, so the check leaves
            // the content of an existing file as it was.
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND);

            if (fd < 0)
                return juce::Result::fail (std::strerror (errno));

            ::close (fd);
        }

        return juce::Result::ok();
    }

    void reportUnwritable (const juce::File& path, const juce::String& reason)
    {
        // The same wording as the failure text of FileReplacement, so both kinds of message read
        // alike in the log.
        const auto line = "Cannot write \"" + path.getFullPathName() + "\": " + reason;
        VeltLogger::writeToStandardError (line);
        VeltLogger::log (logSource, line);
    }

    juce::Result ensureStartupFolder (const juce::File& folder)
    {
        if (folder == juce::File())
            return juce::Result::fail ("the folder has no path");

        if (folder.isDirectory())
            return juce::Result::ok();

        if (folder.exists())
        {
            // A free name close to the old one, with a number added without brackets. The file has
            // to leave its name before the folder can take it, so a failed move ends here with
            // nothing created.
            const auto aside = folder.getNonexistentSibling (false);

            if (! folder.moveFileTo (aside))
                return juce::Result::fail ("cannot move the file " + folder.getFullPathName() + " aside");

            VeltLogger::log (logSource, "Moved the file " + folder.getFullPathName() + " to " + aside.getFullPathName());
        }

        return folder.createDirectory();
    }

    //==============================================================================================
    juce::File getAppDocumentsFolder()      { return getMakerFolder (documents, "Kiru"); }
    // This and the next two lines create the application's folder on the way but not the file
    // itself, so a returned path may not exist yet.
    juce::File getDebugLogFile()            { return appDocumentsFile ("KiruDebugLog.txt"); }
    juce::File getFirmwareUpdateLogFile()   { return appDocumentsFile ("KiruFWUpdateLog.txt"); }
    juce::File getAppPropertiesFile()       { return appDocumentsFile ("app.properties"); }
    juce::File getAudioPropertiesFile()     { return getAppPropertiesFile().getSiblingFile ("audio.properties"); }

    juce::File getUpdateUtilitiesFolder()
    {
        return madeBelow (getMakerFolder (publicDocuments, "Kiru"), "UpdateUtilities");
    }

    juce::Array<juce::File> getImagesFolders()
    {
        return { getImagesFolder (getMakerFolder (publicDocuments, "Common")),
                 getImagesFolder (getMakerFolder (documents, "Common")) };
    }

    juce::File getTempUpdateFolder()    { return madeBelow (SystemFolders::getTemporaryFolder(), "Update"); }
    juce::File getTempRecordFolder()    { return madeBelow (SystemFolders::getTemporaryFolder(), "Record"); }

    juce::File getTempContentFile (const juce::String& name)
    {
        const auto folder = madeBelow (SystemFolders::getTemporaryFolder(), "TempContent");
        auto file = below (folder, name);

        // An empty File means the temporary location could not be named, and there is nothing to
        // create. An existing file keeps its content from earlier use.
        if (file != juce::File() && ! file.exists())
            file.create();   // a failure shows when the caller writes

        return file;
    }

    //==============================================================================================
    juce::File getChildFolder (const juce::File& parent, const juce::String& name, bool create)
    {
        // Without create the path is only put together: the disk is not touched and the folder may
        // be missing.
        return create ? madeBelow (parent, name) : below (parent, name);
    }

    juce::File getSongsFolder (const juce::File& parent, bool create)    { return getChildFolder (parent, "Songs", create); }
    juce::File getPresetsFolder (const juce::File& parent, bool create)  { return getChildFolder (parent, "Presets", create); }

    juce::File getModePresetsFolder (const juce::File& parent, int part, bool create)
    {
        const auto presets = getPresetsFolder (parent, create);

        // Keeps the index within the four entries of partFolders. It stands after the Presets
        // step, which therefore takes place for an invalid part too.
        if (part < 0 || part > 3)
            return {};

        return getChildFolder (presets, partFolders[part], create);
    }

    juce::File getSamplePoolsFolder (const juce::File& parent)  { return below (parent, "SamplePools"); }
    juce::File getImagesFolder (const juce::File& parent)       { return below (parent, "Images"); }

    juce::File getSamplePoolsSubfolder (const juce::File& parent, const juce::String& name, bool create)
    {
        // The create flag goes to both levels, so the pool folder exists before the named folder
        // inside it is made.
        const auto pools = getChildFolder (parent, "SamplePools", create);
        return name.isEmpty() ? pools : getChildFolder (pools, name, create);
    }

    juce::String getDevicePresetsPath (int part)
    {
        // An invalid part falls back to entry 0 here, where getModePresetsFolder gives an empty
        // File: part 2 gives "/Presets/Chord", while 0, -1 and 7 all give "/Presets/Drum".
        return "/Presets/" + juce::String (partFolders[part >= 1 && part <= 3 ? part : 0]);
    }
}
