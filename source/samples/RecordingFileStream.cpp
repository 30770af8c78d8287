#include "samples/RecordingFileStream.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

RecordingFileStream::RecordingFileStream (const juce::File& file)
{
    fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

RecordingFileStream::~RecordingFileStream()
{
    if (fd >= 0)
        ::close (fd);
}

bool RecordingFileStream::fail (const juce::String& reason)
{
    if (! failed)
    {
        failed = true;

        if (onFailure)
            onFailure (reason);
    }

    return false;
}

bool RecordingFileStream::write (const void* data, size_t numBytes)
{
    if (fd < 0)
        return false;

    const auto end = position + (juce::int64) numBytes;

    // After a failure the header may still be rewritten where it lies; the file grows no more.
    if (failed && end > size)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    size_t done = 0;

    while (done < numBytes)
    {
        const auto n = ::pwrite (fd, bytes + done, numBytes - done, (off_t) (position + (juce::int64) done));

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
        {
            const auto reason = n < 0 ? juce::String (std::strerror (errno)) : juce::String ("nothing more could be written");

            // The block that did not fit goes again, so the file ends after the last whole one.
            if (end > size)
            {
                [[maybe_unused]] const int truncated = ::ftruncate (fd, (off_t) juce::jmax (size, position));
            }

            return fail (reason);
        }

        done += (size_t) n;
    }

    position = end;
    size = juce::jmax (size, end);
    return true;
}

void RecordingFileStream::flush()
{
    // Nothing is held back: every write has gone to the system already.
}

bool RecordingFileStream::setPosition (juce::int64 newPosition)
{
    if (fd < 0 || newPosition < 0)
        return false;

    position = newPosition;
    return true;
}
