/*
 * Starts a child process and polls it every 5 ms until it ends or the deadline passes. Polling
 * instead of a blocking wait is what lets the callback run on the caller's thread and the timeout
 * take effect.
 */
#include "platform/ProgramRunner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

int RunProgramWithin(const std::vector<std::string>& argv, int timeoutMs,
                     const std::function<void()>& whileWaiting)
{
    if (argv.empty() || argv[0].empty())
        return -1;
    // The pointers borrow from argv's strings, which outlive the spawn call; the list must end in
    // a null pointer.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;)
    {
        // Checked before the deadline, so a child that has already ended keeps its status even
        // with a timeout of 0.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline)
        {
            kill(pid, SIGKILL);
            // SIGKILL cannot be ignored, so this blocking wait reaps the child and leaves no
            // zombie.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            return -1;
        }
        if (whileWaiting)
            whileWaiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Exit statuses are 0 to 255, so -1 cannot be mistaken for one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace platform
