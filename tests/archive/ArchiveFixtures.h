#pragma once

#include "RunProgram.h"

#include <string>
#include <vector>

namespace archive_test {

// The archives are made with the common tools, run as every test runs a program.
using tessel_test::RunProgram;

// Runs a Python script with arguments; the script builds archives that the usual
// tools refuse to make (hostile names, links, modes).
int Python(const std::string& script, const std::vector<std::string>& args);

// Every file and folder below root as "relative path:kind:mode:content" lines, sorted.
std::vector<std::string> Snapshot(const std::string& root);

} // namespace archive_test
