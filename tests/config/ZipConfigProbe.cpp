// Loads the configuration in zip mode from a zip archive appended to this very
// executable, and reports what happened into the file named by its argument
// (used by the tests).
#include "config/ApplicationConfig.h"
#include "platform/UserFolders.h"

#include <wx/filename.h>
#include <wx/fs_arc.h>
#include <wx/filesys.h>
#include <wx/init.h>

#include <cstdio>

int main(int argc, char** argv)
{
    wxInitializer init(argc, argv);
    if (!init.IsOk() || argc < 2)
        return 2;
    FILE* out = fopen(argv[1], "w");
    if (!out)
        return 3;
    wxFileSystem::AddHandler(new wxArchiveFSHandler());

    wxArrayString required;
    required.push_back("/vendor/");
    const bool loaded = ApplicationConfig::SetAndCheckConfigFile("cfg/bootstrap.ini", required, true);
    const wxString copy = platform::GetPrivateTempRoot() + "/bootstrap.ini";
    fprintf(out, "loaded=%d\n", loaded ? 1 : 0);
    fprintf(out, "error=%s\n", static_cast<const char*>(ApplicationConfig::GetLastError().utf8_str()));
    fprintf(out, "vendor=%s\n",
           static_cast<const char*>(ApplicationConfig::GetValue("/vendor/", "vendor_name").utf8_str()));
    fprintf(out, "copy=%s\n", static_cast<const char*>(copy.utf8_str()));
    fprintf(out, "copy_exists=%d\n", wxFileName::FileExists(copy) ? 1 : 0);
    ApplicationConfig::Destroy();
    fprintf(out, "copy_after=%d\n", wxFileName::FileExists(copy) ? 1 : 0);
    fclose(out);
    return 0;
}
