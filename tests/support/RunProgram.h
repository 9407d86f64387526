#pragma once

#include <string>
#include <vector>

namespace tessel_test {

// Runs a program from an argument vector (no shell), in folder when one is given;
// returns its exit status, or -1 when it could not run or did not exit normally.
int RunProgram(const std::vector<std::string>& argv, const std::string& folder = std::string());

} // namespace tessel_test
