/*
 * Gives the fuzz targets a quiet toolkit, a private folder, byte and text helpers and a way to
 * report failures. Init creates the folder and stores its path in g_folder, on which TempFolder
 * and FreshFolder rely, so it has to run first; later calls return at once.
 */
#include "FuzzSupport.h"

#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <unistd.h>

namespace fuzz {
namespace {

std::string g_folder;

// Runs on a normal exit only: abort, as used by Fail, skips exit handlers and leaves the folder
// behind.
void RemoveFolder()
{
    std::error_code ignored;
    if (!g_folder.empty())
        std::filesystem::remove_all(g_folder, ignored);
}

} // namespace

void Init()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static wxInitializer initializer;
    if (!initializer.IsOk())
        Fail("the toolkit does not start");
    wxLog::EnableLogging(false);
    // SetActiveTarget returns the previous target, which the caller then owns.
    delete wxLog::SetActiveTarget(new wxLogStderr());

    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp writes the final name over the X
    // characters.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tessel-fuzz-XXXXXX";
    if (!mkdtemp(&pattern[0]))
        Fail("no temporary folder");
    g_folder = pattern;
    std::atexit(RemoveFolder);
    // What the code under test writes to HOME and the XDG folders stays in there too.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
    {
        const std::string folder = g_folder + "/" + name;
        std::filesystem::create_directories(folder);
        setenv(name, folder.c_str(), 1);
    }
}

const std::string& TempFolder()
{
    return g_folder;
}

std::string FreshFolder(const std::string& name)
{
    const std::string folder = g_folder + "/" + name;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    return folder;
}

bool WriteBytes(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

wxString Text(const uint8_t* data, size_t size)
{
    const wxString utf8 = wxString::FromUTF8(reinterpret_cast<const char*>(data), size);
    // FromUTF8 gives empty text for invalid bytes, so empty from a non-empty input means it was
    // not UTF-8. A lone byte 0xFF then becomes one character.
    if (!utf8.empty() || size == 0)
        return utf8;
    return wxString(reinterpret_cast<const char*>(data), wxConvISO8859_1, size);
}

void Fail(const std::string& what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzz
