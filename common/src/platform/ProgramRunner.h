#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Runs a program from an argument vector (a bare name is looked up in PATH; no shell)
// with its standard streams on /dev/null, and waits for it at most timeoutMs,
// calling whileWaiting every few milliseconds. Returns the exit status, or -1 when
// the program could not be started, ended by a signal or ran out of time (it is then
// killed).
int RunProgramWithin(const std::vector<std::string>& argv, int timeoutMs,
                     const std::function<void()>& whileWaiting = {});

} // namespace platform
