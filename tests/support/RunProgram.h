#pragma once

#include <string>
#include <vector>

namespace tessel_test {

// Runs a program from an argument vector (no shell), in folder when one is given,
// its output thrown away when quiet; returns its exit status, or -1 when it could not
// run or did not exit normally.
int RunProgram(const std::vector<std::string>& argv, const std::string& folder = std::string(),
               bool quiet = false);

} // namespace tessel_test
