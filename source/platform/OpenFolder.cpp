#include "platform/OpenFolder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hoven::platform
{
namespace
{
    constexpr const char* helperName = "xdg-open";
    constexpr const char* fallbackSearchPath = "/usr/local/bin:/usr/bin:/bin";

    /** The helper's full path from the PATH, found before forking: after a fork in a threaded process
        only async-signal-safe calls are allowed, and execvp's own search is not one of them. */
    std::string findHelper()
    {
        const auto* path = std::getenv ("PATH");
        const std::string searchPath = path != nullptr && *path != 0 ? path : fallbackSearchPath;

        for (size_t start = 0; start <= searchPath.size();)
        {
            auto end = searchPath.find (':', start);
            if (end == std::string::npos)
                end = searchPath.size();

            const auto folder = searchPath.substr (start, end - start);
            start = end + 1;

            if (folder.empty() || folder.front() != '/')
                continue; // a relative entry would depend on whatever the host's working folder is

            const auto candidate = folder + "/" + helperName;
            struct stat info {};
            if (::stat (candidate.c_str(), &info) == 0 && S_ISREG (info.st_mode) && ::access (candidate.c_str(), X_OK) == 0)
                return candidate;
        }

        return {};
    }

    /** Runs in the grandchild, between fork and exec: async-signal-safe calls only. */
    [[noreturn]] void execHelper (const char* helper, char* const* argv, int reportFd, int highestFd)
    {
        // The host's descriptors (its display connection, audio devices, project files) are none of
        // the file browser's business.
        for (int fd = 3; fd <= highestFd; ++fd)
            if (fd != reportFd)
                ::close (fd);

        if (const auto devNull = ::open ("/dev/null", O_RDONLY); devNull >= 0)
        {
            ::dup2 (devNull, STDIN_FILENO);
            if (devNull != STDIN_FILENO)
                ::close (devNull);
        }

        ::signal (SIGPIPE, SIG_DFL);
        sigset_t none;
        ::sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);
        ::setsid();

        ::execve (helper, argv, environ);

        const int error = errno;
        [[maybe_unused]] const auto written = ::write (reportFd, &error, sizeof (error));
        ::_exit (127);
    }
} // namespace

bool openFolder (const juce::File& folder)
{
    if (folder == juce::File() || ! folder.isDirectory())
        return false;

    const auto helper = findHelper();
    if (helper.empty())
        return false;

    std::string path (folder.getFullPathName().toStdString());
    std::string name (helperName);
    char* argv[] = { name.data(), path.data(), nullptr };

    const auto openMax = ::sysconf (_SC_OPEN_MAX);
    const int highestFd = openMax > 0 && openMax < 65536 ? (int) openMax - 1 : 65535;

    // The grandchild reports a failed exec through this pipe; a successful exec closes it unwritten.
    int report[2];
    if (::pipe2 (report, O_CLOEXEC) != 0)
        return false;

    const auto child = ::fork();
    if (child < 0)
    {
        ::close (report[0]);
        ::close (report[1]);
        return false;
    }

    if (child == 0)
    {
        ::close (report[0]);
        const auto grandchild = ::fork();
        if (grandchild == 0)
            execHelper (helper.c_str(), argv, report[1], highestFd);

        // The middle process ends at once, so the helper is adopted by the system and reaped there.
        ::_exit (grandchild < 0 ? 1 : 0);
    }

    ::close (report[1]);

    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}

    bool started = WIFEXITED (status) && WEXITSTATUS (status) == 0;

    int execError = 0;
    ssize_t got = 0;
    do
        got = ::read (report[0], &execError, sizeof (execError));
    while (got < 0 && errno == EINTR);

    ::close (report[0]);

    if (got > 0)
        started = false;

    return started;
}
} // namespace hoven::platform
