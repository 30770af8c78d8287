/*
 * Loads a whole regular file, checked by path first and again on the open descriptor, since the
 * path may lead elsewhere by then. The size from fstat sets the buffer, and the count of bytes
 * read shows whether the file has grown. After a failure the output block or text is empty.
 */
#include "shell/RegularFileReader.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // An empty text means a regular file; load relies on that.
    juce::String kindOf (mode_t mode)
    {
        if (S_ISREG (mode))   return {};
        if (S_ISDIR (mode))   return "a folder";
        if (S_ISFIFO (mode))  return "a FIFO";
        if (S_ISSOCK (mode))  return "a socket";
        if (S_ISCHR (mode) || S_ISBLK (mode))  return "a device";
        return "not a regular file";
    }

    juce::Result notRegular (const juce::String& kind)
    {
        return juce::Result::fail ("it is " + kind + ", not a regular file");
    }
}

juce::String RegularFileReader::describeIrregular (const juce::File& file)
{
    struct stat info {};

    // stat follows links, so a link is judged by its target. A failure gives an empty text too,
    // and load then gets the reason from open.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    return kindOf (info.st_mode);
}

bool RegularFileReader::isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

juce::Result RegularFileReader::load (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& content)
{
    content.reset();

    // A FIFO is checked before it is opened: opening one without a writer would not block with
    // O_NONBLOCK, but there is no reason to open it at all.
    if (const auto kind = describeIrregular (file); kind.isNotEmpty())
        return notRegular (kind);

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
        return juce::Result::fail (std::strerror (errno));

    struct Closer { int fd; ~Closer() { ::close (fd); } } closer { fd };
    struct stat info {};

    if (::fstat (fd, &info) != 0)
        return juce::Result::fail (std::strerror (errno));

    if (! S_ISREG (info.st_mode))
        return notRegular (kindOf (info.st_mode));

    // Checked before the buffer is allocated; a file of exactly maxBytes passes.
    if ((juce::int64) info.st_size > maxBytes)
        return juce::Result::fail ("it is " + juce::String ((juce::int64) info.st_size) + " bytes, more than the "
                                   + juce::String (maxBytes) + " allowed");

    // Read up to one byte past the size seen: a file that grows meanwhile is refused, not cut.
    content.setSize ((size_t) info.st_size + 1);
    size_t got = 0;

    // read may give fewer bytes than asked, so got adds them up. With 100 bytes seen the buffer
    // holds 101: a file grown to 150 fills it and is refused, one shrunk to 60 ends there and is
    // accepted.
    while (got < content.getSize())
    {
        const auto n = ::read (fd, static_cast<char*> (content.getData()) + got, content.getSize() - got);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
        {
            content.reset();
            return juce::Result::fail (std::strerror (errno));
        }

        if (n == 0)
            break;

        got += (size_t) n;
    }

    if ((juce::int64) got > maxBytes || got > (size_t) info.st_size)
    {
        content.reset();
        return juce::Result::fail ("it grew while it was read");
    }

    // Drops the spare byte and whatever a shrunken file left unfilled.
    content.setSize (got);
    return juce::Result::ok();
}

juce::Result RegularFileReader::loadText (const juce::File& file, juce::int64 maxBytes, juce::String& text)
{
    juce::MemoryBlock content;
    const auto result = load (file, maxBytes, content);
    text = result.wasOk() ? content.toString() : juce::String();
    return result;
}
