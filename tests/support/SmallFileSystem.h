#pragma once

#include "support/TestHelpers.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace test
{
    /**
        A folder on a real, small file system, for the cases where the disk is full: a tmpfs of
        a few hundred KiB mounted by the test and unmounted at the end. Where mounting is not
        allowed (no root), the folder is an ordinary one and leaveRoom sets the process's file
        size limit instead, as `prlimit --fsize` would: either way a file that needs more room
        than was left cannot be written.

        SIGXFSZ is ignored for the fixture's life, as the program does at start.
    */
    class SmallFileSystem
    {
    public:
        explicit SmallFileSystem (size_t bytes = 512 * 1024)
        {
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            ::getrlimit (RLIMIT_FSIZE, &previousLimit);
            mounted = ::mount ("tmpfs", folder.get().getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV,
                               ("size=" + juce::String ((juce::int64) bytes)).toRawUTF8()) == 0;
        }

        ~SmallFileSystem()
        {
            ::setrlimit (RLIMIT_FSIZE, &previousLimit);

            if (mounted)
                ::umount2 (folder.get().getFullPathName().toRawUTF8(), MNT_DETACH);

            std::signal (SIGXFSZ, previousHandler);
        }

        const juce::File& get() const noexcept  { return folder.get(); }
        juce::File operator/ (const juce::String& relative) const  { return folder / relative; }
        bool isMounted() const noexcept  { return mounted; }

        /** Leaves about `bytes` free (rounded to the file system's pages), or limits file sizes
            to `bytes` where nothing is mounted. */
        void leaveRoom (size_t bytes)
        {
            if (! mounted)
            {
                rlimit limit = previousLimit;
                limit.rlim_cur = (rlim_t) bytes;
                ::setrlimit (RLIMIT_FSIZE, &limit);
                return;
            }

            const auto filler = (folder / ".filler").getFullPathName();
            const int fd = ::open (filler.toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            std::vector<char> block (4096, 'f');
            off_t size = ::lseek (fd, 0, SEEK_END);

            for (;;)
            {
                const auto n = ::write (fd, block.data(), block.size());

                if (n <= 0)
                    break;

                size += n;
            }

            const off_t keep = size > (off_t) bytes ? size - (off_t) bytes : 0;
            [[maybe_unused]] const int truncated = ::ftruncate (fd, keep & ~(off_t) 4095);
            ::close (fd);
        }

        /** Gives back all the room taken by leaveRoom. */
        void makeRoom()
        {
            ::setrlimit (RLIMIT_FSIZE, &previousLimit);
            (folder / ".filler").deleteFile();
        }

    private:
        ScopedTestFolder folder;
        bool mounted = false;
        rlimit previousLimit {};
        void (*previousHandler) (int) = SIG_DFL;
    };
}
