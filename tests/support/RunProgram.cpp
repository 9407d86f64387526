/*
 * Starts child processes with fork and execvp and turns the way they end into plain values. Both
 * public functions set up the child, let Exec replace it and wait in the parent; one blocks until
 * the child ends, the other polls against a deadline. An empty argument vector or a failed fork
 * gives the failure value before any child exists.
 */
#include "RunProgram.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessel_test {
namespace {

// In the child: becomes the program, or ends with 127.
[[noreturn]] void Exec(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

} // namespace

int RunProgram(const std::vector<std::string>& argv, const std::string& folder, bool quiet)
{
    if (argv.empty())
        return -1;
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
    {
        // Status 126 marks a folder that cannot be entered, as 127 marks a failed exec.
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            ::_exit(126);
        if (quiet)
        {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        Exec(argv);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProgramEnd RunProgramWithin(const std::vector<std::string>& argv,
                            const std::vector<std::pair<std::string, std::string>>& env,
                            const std::string& outputFile, int seconds)
{
    ProgramEnd end;
    if (argv.empty())
        return end;
    const pid_t pid = ::fork();
    if (pid < 0)
        return end;
    if (pid == 0)
    {
        ::setpgid(0, 0);
        for (const auto& variable : env)
            ::setenv(variable.first.c_str(), variable.second.c_str(), 1);
        const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0)
        {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        Exec(argv);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    pid_t waited;
    // With WNOHANG, waitpid returns 0 while the child still runs, so the loop ends on its pid or
    // on -1.
    while ((waited = ::waitpid(pid, &status, WNOHANG)) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            // The negative pid addresses the process group the child made with setpgid, so
            // descendants still in it end too; the blocking wait then reaps the child.
            end.timedOut = true;
            ::kill(-pid, SIGKILL);
            waited = ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (waited != pid)
        return end;
    if (WIFEXITED(status))
        end.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    return end;
}

} // namespace tessel_test
