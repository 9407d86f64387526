#include "platform/DetachedProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

void SetError(wxString* error, const wxString& text)
{
    if (error)
        *error = text;
}

// Runs in the grandchild, between fork and exec: async-signal-safe calls only.
[[noreturn]] void ExecDetached(char* const* args, int reportFd)
{
    if (reportFd < 3)
        reportFd = fcntl(reportFd, F_DUPFD_CLOEXEC, 3);
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0)
    {
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
    }
    // Lock files, sockets and the display connection stay with us.
    if (reportFd > 3)
        close_range(3, reportFd - 1, 0);
    close_range(reportFd + 1, ~0U, 0);
    // Ignored signals and the blocked mask would survive exec; the program starts as
    // from a login.
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        sigaction(signal, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(args[0], args, environ);
    const int code = errno;
    if (write(reportFd, &code, sizeof code) < 0)
        _exit(127);
    _exit(127);
}

} // namespace

bool StartDetached(const std::vector<wxString>& argv, wxString* error)
{
    if (argv.empty() || !argv[0].StartsWith("/"))
    {
        SetError(error, "the program is not given by an absolute path");
        return false;
    }

    // Everything the children need is prepared here: after fork only
    // async-signal-safe calls are allowed.
    std::vector<std::string> storage;
    storage.reserve(argv.size());
    storage.emplace_back(argv[0].fn_str());
    for (size_t i = 1; i < argv.size(); ++i)
        storage.emplace_back(argv[i].mb_str());
    std::vector<char*> args;
    for (std::string& text : storage)
        args.push_back(text.data());
    args.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
    {
        SetError(error, wxString::Format("pipe: %s", strerror(errno)));
        return false;
    }

    const pid_t child = fork();
    if (child < 0)
    {
        const int code = errno;
        close(report[0]);
        close(report[1]);
        SetError(error, wxString::Format("fork: %s", strerror(code)));
        return false;
    }
    if (child == 0)
    {
        close(report[0]);
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0)
            ExecDetached(args.data(), report[1]);
        if (grandchild < 0)
        {
            const int code = errno;
            if (write(report[1], &code, sizeof code) < 0)
                _exit(1);
        }
        _exit(0);
    }

    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    // The write end closes when exec succeeds (close-on-exec) or the grandchild ends.
    int code = 0;
    ssize_t got;
    while ((got = read(report[0], &code, sizeof code)) < 0 && errno == EINTR)
    {
    }
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof code))
    {
        SetError(error, wxString::Format("cannot start %s: %s", argv[0], strerror(code)));
        return false;
    }
    return true;
}

} // namespace platform
