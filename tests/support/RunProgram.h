#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tessel_test {

// Runs a program from an argument vector (no shell), in folder when one is given,
// its output thrown away when quiet; returns its exit status, or -1 when it could not
// run or did not exit normally.
int RunProgram(const std::vector<std::string>& argv, const std::string& folder = std::string(),
               bool quiet = false);

// How a program ended: its exit status when it exited, else the signal that ended it.
struct ProgramEnd
{
    int status = -1;
    int signal = 0;
    bool timedOut = false; // killed after the time given
};

// Runs a program with extra variables in its environment, its standard output and
// error going to outputFile; killed when it runs longer than seconds.
ProgramEnd RunProgramWithin(const std::vector<std::string>& argv,
                            const std::vector<std::pair<std::string, std::string>>& env,
                            const std::string& outputFile, int seconds);

} // namespace tessel_test
