#pragma once

// What the engine's signal-processing tests need of the system, without JUCE (their library is
// plain C++, and so are they): a scratch folder, and running Debian's python3 on a script.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace test::plain
{
    /** The tests' own folder (tests/ of the source tree). */
    inline std::filesystem::path testsDir()      { return SOLVANE_TESTS_DIR; }

    struct Result
    {
        int exitCode = -1;
        std::string output;      // standard output and standard error, as they came
    };

    /** Runs a program (arguments[0], a path) to its end and collects what it printed. */
    inline Result run (const std::vector<std::string>& arguments)
    {
        Result result;
        int pipe[2];
        if (arguments.empty() || ::pipe (pipe) != 0)
            return result;

        std::vector<char*> argv;
        for (const auto& a : arguments)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);

        const pid_t child = ::fork();
        if (child == 0)
        {
            ::dup2 (pipe[1], STDOUT_FILENO);
            ::dup2 (pipe[1], STDERR_FILENO);
            ::close (pipe[0]);
            ::close (pipe[1]);
            ::execv (argv[0], argv.data());
            ::_exit (127);
        }

        ::close (pipe[1]);
        if (child < 0)
        {
            ::close (pipe[0]);
            result.output = "cannot start " + arguments[0];
            return result;
        }

        char buffer[4096];
        for (ssize_t n; (n = ::read (pipe[0], buffer, sizeof (buffer))) != 0;)
            if (n > 0)
                result.output.append (buffer, size_t (n));
            else if (errno != EINTR)
                break;
        ::close (pipe[0]);

        int status = 0;
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        return result;
    }

    inline Result runPython (std::vector<std::string> arguments)
    {
        arguments.insert (arguments.begin(), SOLVANE_PYTHON);
        return run (arguments);
    }

    /** A fresh folder under the system's temporary folder, deleted with the object. */
    class ScopedFolder
    {
    public:
        ScopedFolder()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "solvane-dsp-test-XXXXXX").string();
            if (::mkdtemp (pattern.data()) != nullptr)
                folder = pattern;
        }

        ~ScopedFolder()
        {
            std::error_code ignored;
            if (! folder.empty())
                std::filesystem::remove_all (folder, ignored);
        }

        ScopedFolder (const ScopedFolder&) = delete;
        ScopedFolder& operator= (const ScopedFolder&) = delete;

        std::filesystem::path operator/ (const std::string& name) const     { return folder / name; }

    private:
        std::filesystem::path folder;
    };

    inline bool writeFile (const std::filesystem::path& file, const void* data, size_t size)
    {
        std::ofstream out (file, std::ios::binary);
        out.write (static_cast<const char*> (data), std::streamsize (size));
        return bool (out);
    }

    inline std::vector<char> readFile (const std::filesystem::path& file)
    {
        std::ifstream in (file, std::ios::binary);
        return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    }
}
