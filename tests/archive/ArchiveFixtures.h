#pragma once

#include <string>
#include <vector>

namespace archive_test {

// Runs a program from an argument vector (no shell) in a folder; returns its exit
// status, or -1 when it could not run. quiet drops its output.
int RunProgram(const std::vector<std::string>& argv, const std::string& folder = std::string(),
               bool quiet = false);

// Runs a Python script with arguments; the script builds archives that the usual
// tools refuse to make (hostile names, links, modes).
int Python(const std::string& script, const std::vector<std::string>& args);

// Every file and folder below root as "relative path:kind:mode:content" lines, sorted.
std::vector<std::string> Snapshot(const std::string& root);

} // namespace archive_test
