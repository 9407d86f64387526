#pragma once

// An installed application that records every start: the finalisation and launch
// steps and the platform's detached start are checked by what it noted.
#include <string>
#include <vector>

namespace steps_test {

struct Launch
{
    int argc = -1;
    std::string args; // every argument as [text]
};

class LaunchRecorder
{
public:
    // Starts are noted in folder (made here).
    explicit LaunchRecorder(const std::string& folder);

    // The application as the package leaves it: Info.plist, an executable that notes
    // every start, mode as given.
    void MakeAppBundle(const std::string& folder, const std::string& bundle,
                       const std::string& executable, int mode = 0755);
    // Waits for count starts of the recording executable.
    std::vector<Launch> WaitForLaunches(size_t count, int timeoutMs = 5000);
    std::vector<Launch> Launches();
    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
};

// Undoes a desktop entry's Exec= escaping and quoting into the argument vector.
bool ParseDesktopExec(const std::string& value, std::vector<std::string>& argv);

// The Info.plist of a bundle with this identifier and executable.
std::string InfoPlist(const std::string& identifier, const std::string& executable);

} // namespace steps_test
