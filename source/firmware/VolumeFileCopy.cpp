/*
 * Writes a firmware file to a mounted drive and reports success only once the data has been
 * flushed. The source is checked and read whole before the target is opened, then written, flushed
 * and closed, and at last the drive is looked at again: gone from the table counts as done, still
 * there means the size must match. The name helpers only cut text and touch no file.
 */
#include "firmware/VolumeFileCopy.h"

#include "firmware/PlaceholderImage.h"
#include "firmware/VolumeTable.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Reads errno, so it has to be called before another system call can change it.
    juce::String systemError (const juce::String& what)
    {
        return what + ": " + juce::String (std::strerror (errno));
    }

    // write may take only part of the data, so the rest is offered again, and a call interrupted
    // by a signal is repeated. A result of 0 counts as failure, as retrying could loop forever. A
    // size of 0 succeeds at once.
    bool writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto written = ::write (fd, data, size);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            data += written;
            size -= (size_t) written;
        }

        return true;
    }
}

namespace VolumeFileCopy
{
    juce::String fileNameOf (const juce::String& path)
    {
        // Without any separator both searches give -1, so the cut falls at 0 and the whole text is
        // the name.
        const auto cut = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
        return path.substring (cut + 1);
    }

    juce::String extensionOf (const juce::String& path)
    {
        const auto name = fileNameOf (path);
        const auto dot = name.lastIndexOfChar ('.');
        // "a.tar.gz" gives ".gz". Searching the name alone keeps a dot in a folder's name out of
        // it.
        return dot < 0 ? juce::String() : name.substring (dot);
    }

    juce::Result copyOnto (const juce::File& source, const juce::File& volumeRoot, const juce::String& fileName,
                          const VolumeTable* volumes)
    {
        if (PlaceholderImage::isPlaceholder (source))
            return juce::Result::fail (source.getFullPathName() + " is a placeholder image, not device firmware");

        juce::MemoryBlock data;

        // Must precede the open below, whose O_TRUNC empties an existing target: an unreadable
        // source then leaves the old file alone.
        if (! source.existsAsFile() || ! source.loadFileAsData (data))
            return juce::Result::fail ("cannot read " + source.getFullPathName());

        const auto target = volumeRoot.getChildFile (fileName);
        const auto fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

        if (fd < 0)
            return juce::Result::fail (systemError ("cannot open " + target.getFullPathName()));

        auto result = juce::Result::ok();

        // Each step runs only when the one before it worked, so the message names the first
        // failure.
        if (! writeAll (fd, static_cast<const char*> (data.getData()), data.getSize()))
            result = juce::Result::fail (systemError ("cannot write " + target.getFullPathName()));
        else if (::fsync (fd) != 0)
            result = juce::Result::fail (systemError ("cannot flush " + target.getFullPathName()));
        else if (::syncfs (fd) != 0)
            result = juce::Result::fail (systemError ("cannot flush the drive " + volumeRoot.getFullPathName()));

        // Closes on every path, but a close error does not replace an earlier one.
        if (::close (fd) != 0 && result.wasOk())
            result = juce::Result::fail (systemError ("cannot close " + target.getFullPathName()));

        if (result.failed())
            return result;

        struct stat written {};

        // Must come before stat: once the drive is gone the target's path no longer leads to the
        // copy, and the size check would fail a finished update.
        if (volumes != nullptr && ! volumes->isMounted (volumeRoot))
            return juce::Result::ok();

        // Compares the size only; the content is not read back.
        if (::stat (target.getFullPathName().toRawUTF8(), &written) != 0 || ! S_ISREG (written.st_mode)
             || (juce::uint64) written.st_size != (juce::uint64) data.getSize())
            return juce::Result::fail (target.getFullPathName() + " does not hold the whole file");

        return juce::Result::ok();
    }
}
