// Zip mode: the configuration read from a zip archive at the executable's own
// path, through a temporary copy in the user's private temporary folder.
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <wx/mstream.h>
#include <wx/utils.h>
#include <wx/zipstrm.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Builds a zip archive with a single entry in memory. Closing the stream writes the archive's
// directory, so the bytes may be taken only after that.
std::string ZipWith(const std::string& name, const std::string& content)
{
    wxMemoryOutputStream memory;
    {
        wxZipOutputStream zip(memory);
        zip.PutNextEntry(wxString::FromUTF8(name));
        zip.Write(content.data(), content.size());
        zip.Close();
    }
    std::string bytes(memory.GetLength(), '\0');
    memory.CopyTo(&bytes[0], bytes.size());
    return bytes;
}

// Runs a copy of the probe with the archive appended; its "key=value" lines.
std::map<std::string, std::string> RunProbe(const std::string& dir, const std::string& archive)
{
    const std::string exe = dir + "/probe";
    // The probe is copied because the archive is appended to it and the built one must stay as it
    // is. Overwriting is needed as one test runs the probe twice in the same folder, and a second
    // archive must not follow the first.
    fs::copy_file(TESSEL_ZIP_PROBE, exe, fs::copy_options::overwrite_existing);
    {
        // Zip readers look for the directory at the end of the file, so the archive is found
        // behind the program's own bytes.
        std::ofstream out(exe, std::ios::binary | std::ios::app);
        out << archive;
    }
    chmod(exe.c_str(), 0700);
    const std::string report = dir + "/report.txt";
    // These strings must outlive the call, because the argument array only points into them.
    const wxString argv0 = wxString::FromUTF8(exe);
    const wxString argv1 = wxString::FromUTF8(report);
    const wchar_t* argv[] = {argv0.wc_str(), argv1.wc_str(), nullptr};
    // The synchronous run returns the exit code once the probe has ended, so the report is
    // complete when it is read.
    EXPECT_EQ(wxExecute(argv, wxEXEC_SYNC | wxEXEC_NOEVENTS), 0);
    std::map<std::string, std::string> lines;
    std::istringstream in(tessel_test::ReadFile(report));
    // Each line is cut at its first "=", so a value may contain further ones.
    for (std::string line; std::getline(in, line);)
        lines[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    return lines;
}

class ZipMode : public tessel_test::TesselTest
{
};

TEST_F(ZipMode, CopyGoesToThePrivateTemporaryFolderAndIsRemoved)
{
    auto lines = RunProbe(Env().Root(), ZipWith("cfg/bootstrap.ini", "[vendor]\nvendor_name=Zipped\n"));
    EXPECT_EQ(lines["loaded"], "1") << lines["error"];
    EXPECT_EQ(lines["vendor"], "Zipped");
    EXPECT_EQ(lines["copy_exists"], "1");
    // The probe looks again after destroying its configuration, which is what removes the copy.
    EXPECT_EQ(lines["copy_after"], "0");
    const std::string copy = lines["copy"];
    EXPECT_EQ(copy.rfind(Env().TempDir() + "/tessel-", 0), 0u) << copy;
    struct stat st;
    // Only the copy is gone by now; its folder is still there after the probe has ended and can be
    // examined.
    ASSERT_EQ(stat(fs::path(copy).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ZipMode, MissingEntryOrUnsafeTemporaryFolderFails)
{
    auto lines = RunProbe(Env().Root(), ZipWith("other.ini", "[vendor]\n"));
    EXPECT_EQ(lines["loaded"], "0");
    EXPECT_EQ(lines["error"].rfind("Configuration file cannot be found in 'file:", 0), 0u)
        << lines["error"];

    // A temporary folder that others may write to is not used.
    const std::string root = Env().TempDir() + "/tessel-" + std::to_string(geteuid());
    fs::create_directories(root);
    // The mode is set separately because folder creation is subject to the umask and leaves an
    // existing folder's mode alone, and the run above may have made this one.
    chmod(root.c_str(), 0777);
    lines = RunProbe(Env().Root(), ZipWith("cfg/bootstrap.ini", "[vendor]\nvendor_name=Z\n"));
    EXPECT_EQ(lines["loaded"], "0");
    EXPECT_EQ(lines["error"].rfind("Cannot create temporary configuration file", 0), 0u)
        << lines["error"];
}

} // namespace
