/*
 * Gathers new content in a hidden temporary file beside the target and renames it into place, so
 * the path shows the old content or the new, not a mix. The constructor opens the temporary, write
 * collects blocks that writeOut puts at filePosition, and commit syncs, closes and renames;
 * without a commit the destructor removes the temporary. status keeps the first error and later
 * writes then do nothing, so a caller may write on and look only at the result of commit.
 * putInPlace does the last steps for a file already written elsewhere.
 */
#include "shell/FileReplacement.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr size_t blockSize = 64 * 1024;

    juce::String errnoText (int error)
    {
        return juce::String (std::strerror (error));
    }

    // Process 4242 saving "song.xml" for the first time tries ".song.xml.saving-1092-1-0": process
    // id and counter in hex, then the attempt. The name stays in the target's folder because
    // rename cannot cross file systems.
    juce::File temporarySibling (const juce::File& target, int attempt)
    {
        static std::atomic<juce::uint32> counter { 0 };
        const auto tag = juce::String::toHexString ((juce::int64) ::getpid()) + "-"
                         + juce::String::toHexString ((juce::int64) ++counter) + "-"
                         + juce::String (attempt);
        return target.getSiblingFile ("." + target.getFileName() + ".saving-" + tag);
    }

    // A rename is only durable once the folder that holds the name is synced. File systems that
    // cannot sync a folder say EINVAL; the content is in place all the same.
    void syncFolder (const juce::File& folder)
    {
        const int dirFd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (dirFd < 0)
            return;

        ::fsync (dirFd);
        ::close (dirFd);
    }
}

FileReplacement::FileReplacement (const juce::File& targetFile)
    : target (targetFile)
{
    if (target.getFullPathName().isEmpty())
    {
        fail ("no file was named");
        return;
    }

    if (target.isDirectory())
    {
        fail ("a folder is in its place");
        return;
    }

    if (! target.getParentDirectory().isDirectory())
    {
        fail ("its folder does not exist");
        return;
    }

    // O_EXCL refuses a name that exists, so a file left by another run is not overwritten. Only
    // that case is worth another name; any other error would come back each time and ends the
    // loop.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        temporary = temporarySibling (target, attempt);
        fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (fd < 0 && errno != EEXIST)
            break;
    }

    if (fd < 0)
    {
        temporary = juce::File();
        failWithErrno ("the temporary file cannot be made");
        return;
    }

    // The replacement keeps the permissions the user gave the file it replaces.
    struct stat existing {};

    // stat follows a link, so the mode comes from the file behind it. With no regular file there,
    // the new one keeps 0666 less the process's umask.
    if (::stat (target.getFullPathName().toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode))
        ::fchmod (fd, existing.st_mode & 07777);

    buffer.reserve (blockSize);
}

FileReplacement::~FileReplacement()
{
    if (! finished)
        abandon();
}

juce::Result FileReplacement::failure (const juce::File& path, const juce::String& reason)
{
    return juce::Result::fail ("Cannot write \"" + path.getFullPathName() + "\": " + reason);
}

// Strips what failure put in front, so a caller can place the bare reason in a sentence of its
// own; a message without that opening comes back unchanged.
juce::String FileReplacement::reasonOf (const juce::Result& result)
{
    const auto& message = result.getErrorMessage();
    return message.startsWith ("Cannot write \"") ? message.fromFirstOccurrenceOf ("\": ", false, false) : message;
}

// Keeps the first reason, since later errors usually follow from it. The result is false in both
// cases, so a caller can return it directly.
bool FileReplacement::fail (const juce::String& reason)
{
    if (status.wasOk())
        status = failure (target, reason);

    return false;
}

bool FileReplacement::failWithErrno (const char* what)
{
    // errno is copied before any string is built, as an allocation may change it.
    const int error = errno;
    return fail (what != nullptr ? juce::String (what) + ": " + errnoText (error) : errnoText (error));
}

bool FileReplacement::writeOut()
{
    if (fd < 0 || status.failed())
        return false;

    size_t done = 0;

    while (done < buffer.size())
    {
        // Each call names its own offset. If 40000 of 65536 bytes are taken, the next one asks for
        // the other 25536 at filePosition + 40000.
        const auto written = ::pwrite (fd, buffer.data() + done, buffer.size() - done, (off_t) (filePosition + (juce::int64) done));

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            buffer.clear();
            return failWithErrno (nullptr);
        }

        if (written == 0)
        {
            buffer.clear();
            return fail ("nothing more could be written");
        }

        // A short write is not an error yet: the next call either writes the rest or says why not.
        done += (size_t) written;
    }

    filePosition += (juce::int64) done;
    buffer.clear();
    return true;
}

bool FileReplacement::write (const void* data, size_t numBytes)
{
    if (finished || fd < 0 || status.failed())
        return false;

    const auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        const auto room = blockSize - buffer.size();
        // 100000 bytes into an empty buffer go out as one block of 65536, and 34464 wait for the
        // next write, flush or commit.
        const auto now = std::min (room, numBytes);
        buffer.insert (buffer.end(), bytes, bytes + now);
        bytes += now;
        numBytes -= now;

        if (buffer.size() >= blockSize && ! writeOut())
            return false;
    }

    return true;
}

// Hands the bytes to the system without syncing them to the disk, which is left to commit. A
// failure shows in status.
void FileReplacement::flush()
{
    if (! buffer.empty())
        writeOut();
}

juce::int64 FileReplacement::getPosition()
{
    return filePosition + (juce::int64) buffer.size();
}

bool FileReplacement::setPosition (juce::int64 newPosition)
{
    if (finished || fd < 0 || status.failed() || newPosition < 0)
        return false;

    // The buffered bytes belong at the old position and must be written before filePosition moves,
    // or they would land at the new one.
    if (! buffer.empty() && ! writeOut())
        return false;

    filePosition = newPosition;
    return true;
}

juce::Result FileReplacement::commit()
{
    if (finished)
    {
        // Committing after abandon is a failure even when no write went wrong, so content that was
        // given up is not reported as saved.
        if (status.wasOk())
            fail ("the new content was given up");

        return status;
    }

    // The content is synced before the rename; otherwise a crash could leave the target's name on
    // a file whose bytes never reached the disk.
    if (fd >= 0 && status.wasOk() && writeOut())
    {
        if (::fsync (fd) != 0)
            failWithErrno (nullptr);
    }

    if (status.failed())
    {
        abandon();
        return status;
    }

    const int closeResult = ::close (fd);
    // Reset before the result is looked at: the descriptor is gone even if close reports an error,
    // and abandon must not close it again.
    fd = -1;

    if (closeResult != 0)
        failWithErrno (nullptr);
    else if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        failWithErrno (nullptr);

    if (status.failed())
    {
        abandon();
        return status;
    }

    // From here the destructor has nothing to remove, as the temporary name has become the target.
    finished = true;
    syncFolder (target.getParentDirectory());
    return status;
}

void FileReplacement::abandon()
{
    finished = true;
    buffer.clear();
    closeAndRemove();
}

void FileReplacement::closeAndRemove()
{
    if (fd >= 0)
    {
        ::close (fd);
        fd = -1;
    }

    if (temporary != juce::File())
    {
        ::unlink (temporary.getFullPathName().toRawUTF8());
        temporary = juce::File();
    }
}

juce::Result FileReplacement::replaceWithData (const juce::File& targetFile, const void* data, size_t numBytes)
{
    FileReplacement replacement (targetFile);
    // The result may be ignored: an error here or in the constructor stays in status, and commit
    // returns it.
    replacement.write (data, numBytes);
    return replacement.commit();
}

juce::Result FileReplacement::replaceWithText (const juce::File& targetFile, const juce::String& text)
{
    return replaceWithData (targetFile, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::Result FileReplacement::replaceWithXml (const juce::File& targetFile, const juce::XmlElement& xml)
{
    FileReplacement replacement (targetFile);
    xml.writeTo (replacement);
    return replacement.commit();
}

juce::Result FileReplacement::copyFile (const juce::File& source, const juce::File& targetFile)
{
    if (! source.existsAsFile())
        return failure (targetFile, "the file to copy from, \"" + source.getFullPathName() + "\", is missing");

    juce::FileInputStream in (source);

    if (in.failedToOpen())
        return failure (targetFile, "\"" + source.getFullPathName() + "\" cannot be read: " + in.getStatus().getErrorMessage());

    FileReplacement replacement (targetFile);
    const auto expected = in.getTotalLength();
    juce::int64 copied = 0;
    std::vector<char> block (blockSize);

    while (replacement.getStatus().wasOk())
    {
        const int got = in.read (block.data(), (int) block.size());

        if (got <= 0)
            break;

        replacement.write (block.data(), (size_t) got);
        copied += got;
    }

    // Catches a source that gave fewer bytes than its length at opening, or more. A failed write
    // skips this test and gets its own reason from commit.
    if (replacement.getStatus().wasOk() && (in.getStatus().failed() || copied != expected))
    {
        replacement.abandon();
        return failure (targetFile, "\"" + source.getFullPathName() + "\" could not be read whole");
    }

    return replacement.commit();
}

// Takes over the written file: it is renamed to the target on success and deleted on each failure,
// so the caller must not count on it afterwards. Both paths must lie on one file system for the
// rename to work.
juce::Result FileReplacement::putInPlace (const juce::File& written, const juce::File& targetFile)
{
    auto result = juce::Result::ok();

    if (targetFile.isDirectory())
        result = failure (targetFile, "a folder is in its place");
    else if (const int fd = ::open (written.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC); fd < 0)
        result = failure (targetFile, errnoText (errno));
    else
    {
        const bool synced = ::fsync (fd) == 0;
        // Saved at once because close may overwrite errno.
        const int error = errno;
        ::close (fd);

        if (! synced)
            result = failure (targetFile, errnoText (error));
        else if (::rename (written.getFullPathName().toRawUTF8(), targetFile.getFullPathName().toRawUTF8()) != 0)
            result = failure (targetFile, errnoText (errno));
    }

    if (result.failed())
        ::unlink (written.getFullPathName().toRawUTF8());
    else
        syncFolder (targetFile.getParentDirectory());

    return result;
}

// By default SIGXFSZ ends the process when a write passes the file size limit. Ignored, it lets
// the write fail with EFBIG, which writeOut reports like any other error. The setting holds for
// the whole process.
void FileReplacement::ignoreFileSizeSignal()
{
    std::signal (SIGXFSZ, SIG_IGN);
}
