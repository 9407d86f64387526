#pragma once

#include <wx/arrstr.h>
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/hashmap.h>
#include <wx/sharedptr.h>
#include <wx/string.h>
#include <wx/thread.h>

#include <memory>

class wxFileConfig;

namespace internal {
class AssetPaths_Impl;
}

// "/group/key" from a group and a key: a "/" in front unless the group is empty or
// begins with one, a "/" after the group unless it ends with one.
wxString MakeConfigPath(const wxString& group, const wxString& key);

// The process-wide, read-only view of the bundle's configuration file.
//
// Store reads (FindValue, GetValue, GetArray, GetColour, GetAssetPath, fonts) take
// the group as "/path/" and match group and key exactly; raw reads (ReadString,
// ReadBool and the vendor names) ask the loaded file and ignore case. Every getter
// is static and holds a reference to the singleton for the duration of the call.
class ApplicationConfig
{
public:
    ~ApplicationConfig();

    ApplicationConfig(const ApplicationConfig&) = delete;
    ApplicationConfig& operator=(const ApplicationConfig&) = delete;

    static wxSharedPtr<ApplicationConfig> Get();
    static void Destroy();

    // Loads the file (a relative name is taken inside the bundle's resources folder)
    // and checks that every required group ("/vendor/") is present.
    static bool SetAndCheckConfigFile(const wxString& fileName,
                                      const wxArrayString& requiredGroups, bool zipMode = false);
    static wxString GetLastError();

    // Raw reads; note the key comes first.
    static wxString ReadString(const wxString& key, const wxString& group);
    static bool ReadBool(const wxString& key, const wxString& group);

    // Store reads.
    static const wxString* FindValue(const wxString& group, const wxString& key);
    static wxString GetValue(const wxString& group, const wxString& key,
                             const wxString& defaultValue = wxString());
    static wxArrayString GetArray(const wxString& group, const wxString& key);
    static wxColour GetColour(const wxString& group, const wxString& key);
    static wxString GetAssetPath(const wxString& group, const wxString& key);
    static wxFont GetDefaultFont();
    // The font of a "/.../font/" group, the default font for any other group, null
    // when no configuration is loaded. Valid while the configuration object lives.
    static const wxFont* GetFont(const wxString& group);

    // Names kept in the configuration object.
    static wxString InitVendorDataHome();
    static wxString GetVendorDataHome(bool trailingSeparator = false);
    static void SetVendorDataHome(const wxString& path);
    static wxString GetVendorName();
    static void SetVendorName(const wxString& name);
    static wxString GetDeviceName();
    static void SetAppName(const wxString& name);
    static wxString GetAppName();
    static void SetVersion(int major, int minor, int build);
    static wxString GetVersion();

    // 3 for the macOS family, 60 for the Windows family, -1 otherwise.
    static int GetOsFamily();

private:
    ApplicationConfig();

    bool DoSetAndCheckConfigFile(const wxString& fileName, const wxArrayString& requiredGroups,
                                 bool zipMode);
    bool LoadConfigFile(const wxString& fileName);
    bool OpenConfigFile(const wxString& path);
    bool CopyFromZip(const wxString& fileName, wxString& copyPath);
    void UnloadConfigFile();
    void LoadGroups();
    void LoadGroup(const wxString& path);
    void BuildFonts();
    wxString ExpandVariables(const wxString& value) const;
    wxString GetVariable(const wxString& name) const;
    // A value of the loaded file, variables expanded as the toolkit does, HOME as it is.
    wxString ReadExpanded(const wxString& name) const;
    wxString DoGetAssetPath(const wxString& group, const wxString& key);
    void SetLastError(const wxString& text);

    std::unique_ptr<wxFileConfig> m_config;
    int m_osFamily;
    wxFont m_defaultFont;
    wxStringToStringHashMap m_variables;
    wxString m_version;
    wxString m_appName;
    wxString m_vendorName;
    wxString m_vendorDataHome;
    wxString m_lastError;
    bool m_zipMode;
    std::unique_ptr<internal::AssetPaths_Impl> m_store;

    wxString m_zipCopyPath;
    // Guards the file configuration, the asset-path cache and the names, which
    // worker threads read.
    mutable wxCriticalSection m_readLock;
};
