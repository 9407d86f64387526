// The bundle's configuration file: loading, the required groups and the store reads
// the start-up and the steps make (values with ${...} expansion, lists, flags).
#include "config/ApplicationConfig.h"
#include "FuzzSupport.h"

#include <wx/arrstr.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    // Every input overwrites the same file, so the folder does not grow during a run.
    const std::string path = fuzz::TempFolder() + "/bootstrap.ini";
    fuzz::WriteBytes(path, data, size);

    wxArrayString required;
    for (const char* group : {"/vendor/", "/assets/", "/bootstrap/", "/packages/"})
        required.push_back(group);
    // The result is not looked at: a file that lacks a required group still goes through all the
    // reads below.
    ApplicationConfig::SetAndCheckConfigFile(wxString::FromUTF8(path), required);
    ApplicationConfig::GetLastError();
    const char* const keys[][2] = {
        {"/vendor/", "vendor_name"},          {"/vendor/", "app_name"},
        {"/bootstrap/", "bootstrap_use_ga"},  {"/bootstrap/", "bootstrap_status_file_name"},
        {"/packages/", "pkg_url"},            {"/packages/velmo_sc/", "sc_package_remote_url"},
        {"/assets/", "banner"},               {"/bootstrap/", "set_autostart_apps"},
    };
    // Each pair holds the group path, then the key. ReadString and ReadBool take them the other
    // way round.
    for (const auto& key : keys)
    {
        ApplicationConfig::FindValue(key[0], key[1]);
        ApplicationConfig::GetValue(key[0], key[1], "default");
        ApplicationConfig::GetArray(key[0], key[1]);
        ApplicationConfig::ReadString(key[1], key[0]);
        ApplicationConfig::ReadBool(key[1], key[0]);
    }
    ApplicationConfig::GetVendorName();
    ApplicationConfig::GetAppName();
    // The fuzzer calls this function again and again in one process, so the static configuration
    // is given up after the last read of each input.
    ApplicationConfig::Destroy();
    return 0;
}
