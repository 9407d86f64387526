/*
 * Shows a test which programs were started and with what arguments. MakeAppBundle writes a bundle
 * whose executable is a shell script that leaves one record file per run in the recorder's folder;
 * Launches reads those files back, and WaitForLaunches does so repeatedly while events are
 * handled, as the programs run on their own. The folder is the only state, so emptying it starts
 * the count anew. ParseDesktopExec stands apart: it turns the Exec value of a desktop entry back
 * into arguments.
 */
#include "LaunchRecorder.h"

#include "TestEnvironment.h"
#include "WxTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace steps_test {

// Both values go in unescaped, so they must not hold XML characters such as & or <.
std::string InfoPlist(const std::string& identifier, const std::string& executable)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>CFBundleIdentifier</key><string>" + identifier + "</string>\n"
           "<key>CFBundleExecutable</key><string>" + executable + "</string>\n"
           "</dict>\n</plist>\n";
}

LaunchRecorder::LaunchRecorder(const std::string& folder) : m_folder(folder)
{
    // Launches iterates over this folder and would throw if it did not exist.
    fs::create_directories(m_folder);
}

// A failed ASSERT here leaves only this function, and the calling test goes on. The script names
// its record after its process id, so runs do not overwrite each other.
void LaunchRecorder::MakeAppBundle(const std::string& folder, const std::string& bundle,
                                   const std::string& executable, int mode)
{
    const std::string root = folder + "/" + bundle;
    fs::create_directories(root + "/Contents/MacOS");
    ASSERT_TRUE(tessel_test::WriteFile(root + "/Contents/Info.plist", InfoPlist("com.example.tool", executable)));
    // Records its argument count and arguments; written aside and renamed so that a
    // reader never sees half a record.
    const std::string script = "#!/bin/sh\nout='" + m_folder + "/run-'$$\n"
                               "{ printf '%s\\n' \"$#\"; printf '[%s]' \"$@\"; } > \"$out.tmp\" && "
                               "mv \"$out.tmp\" \"$out\"\n";
    const std::string exe = root + "/Contents/MacOS/" + executable;
    ASSERT_TRUE(tessel_test::WriteFile(exe, script));
    ASSERT_EQ(chmod(exe.c_str(), mode), 0);
}

std::vector<Launch> LaunchRecorder::Launches()
{
    std::vector<Launch> launches;
    for (const auto& entry : fs::directory_iterator(m_folder))
    {
        const std::string name = entry.path().filename().string();
        // A record still being written is called run-<pid>.tmp and has the prefix too, so it needs
        // its own test.
        if (name.rfind("run-", 0) != 0 || name.find(".tmp") != std::string::npos)
            continue;
        std::istringstream in(tessel_test::ReadFile(entry.path().string()));
        Launch launch;
        in >> launch.argc;
        // Skips the line break after the count. The read up to '\0' then takes all the rest, line
        // breaks in arguments included: "1\n[-x -y]" gives argc 1 and args "[-x -y]".
        in.ignore(1);
        std::getline(in, launch.args, '\0');
        launches.push_back(launch);
    }
    // Directory order is not defined. Launches with equal counts still have no fixed order.
    std::sort(launches.begin(), launches.end(),
              [](const Launch& a, const Launch& b) { return a.argc < b.argc; });
    return launches;
}

std::vector<Launch> LaunchRecorder::WaitForLaunches(size_t count, int timeoutMs)
{
    // The result is not used: after a timeout the list is simply shorter than count, so callers
    // check its size.
    tessel_test::RunEventLoopUntil([&] { return Launches().size() >= count; }, timeoutMs);
    return Launches();
}

// On false, argv may hold the words read so far and is not to be used.
bool ParseDesktopExec(const std::string& value, std::vector<std::string>& argv)
{
    // First the string escapes of the value, then the quoting of the Exec key.
    std::string text;
    for (size_t i = 0; i < value.size(); ++i)
    {
        // A lone backslash at the end has nothing to escape and stays as it is.
        if (value[i] != '\\' || i + 1 == value.size())
        {
            text += value[i];
            continue;
        }
        const char c = value[++i];
        text += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 's' ? ' ' : c;
    }
    argv.clear();
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == ' ')
        {
            if (inWord)
                argv.push_back(word);
            word.clear();
            inWord = false;
        }
        else if (c == '"')
        {
            // Set at the opening quote, so that "" yields an empty argument.
            inWord = true;
            for (++i; i < text.size() && text[i] != '"'; ++i)
            {
                // Steps over the first character of a pair, so \$ gives $ and %% gives %.
                if (text[i] == '\\' && i + 1 < text.size() && std::string("\"`$\\").find(text[i + 1]) != std::string::npos)
                    ++i;
                else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%')
                    ++i;
                word += text[i];
            }
            if (i == text.size())
                return false;
        }
        else if (c == '%')
        {
            // Outside quotes only %% is accepted; a field code such as %f would be replaced at
            // launch and is no literal argument.
            if (i + 1 == text.size() || text[i + 1] != '%')
                return false;
            word += '%';
            ++i;
            inWord = true;
        }
        else
        {
            if (std::string("\t\n'\\><~|&;$*?#()`").find(c) != std::string::npos)
                return false; // reserved characters only inside quotes
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        argv.push_back(word);
    return true;
}

} // namespace steps_test
