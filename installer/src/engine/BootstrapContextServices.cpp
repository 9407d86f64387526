// What the engine offers to steps: named properties, temporary and user-data folders,
// the cleaner and the translation helper.
#include "engine/BootstrapContext.h"

#include "config/ApplicationConfig.h"
#include "engine/KnownFoldersCleanerMap.h"
#include "log/LogHelper.h"
#include "state/PropertyList.h"
#include "engine/BootstrapHost.h"
#include "platform/UserFolders.h"

#include <wx/stdpaths.h>
#include <wx/tokenzr.h>

namespace {

// The folder components of a configured or requested path; false for a "." or ".."
// component, which could lead outside the folder it is meant to be under.
bool SplitFolderPath(const wxString& path, wxArrayString& components)
{
    // Strtok mode drops empty tokens: "/a//b/" gives a and b, while "" or "/" gives no component
    // and still returns true, so a caller that needs at least one must test for it.
    components = wxStringTokenize(path, "/", wxTOKEN_STRTOK);
    for (const wxString& component : components)
        if (component == "." || component == "..")
            return false;
    return true;
}

} // namespace

// Without a property list the value is dropped silently, and GetStringProperty then answers with
// an empty string.
void BootstrapContext::SetStringProperty(const wxString& name, const wxString& value)
{
    if (!m_properties)
        return;
    StateProperty property(name);
    property << value;
    m_properties->AddProperty(property, true);
}

wxString BootstrapContext::GetStringProperty(const wxString& name) const
{
    if (!m_properties)
        return wxString();
    StateProperty property;
    m_properties->GetProperty(name, property);
    return property.GetValue();
}

// Stored as a long, under a literal name that must stay the same as the one in
// GetIsApplicationInstalled.
void BootstrapContext::SetIsApplicationInstalled(const int& value)
{
    if (!m_properties)
        return;
    StateProperty property("IsApplicationInstalled");
    property.SetLong(value);
    m_properties->AddProperty(property, true);
}

int BootstrapContext::GetIsApplicationInstalled() const
{
    if (!m_properties)
        return 0;
    StateProperty property;
    m_properties->GetProperty("IsApplicationInstalled", property);
    return property.GetLong();
}

void BootstrapContext::SetApplicationInstalled(int installed, const wxString& path)
{
    SetIsApplicationInstalled(installed);
    SetApplicationInstalledPath(path);
}

wxString BootstrapContext::GetApplicationInstalled(int& installed) const
{
    installed = GetIsApplicationInstalled();
    return GetApplicationInstalledPath();
}

// Key is both the method suffix and, through #Key, the property name, so a setter and its getter
// cannot drift apart. Renaming a Key also renames the property, and values stored under the old
// name are no longer found.
#define TESSEL_STRING_PROPERTY(Key)                                                            \
    void BootstrapContext::Set##Key(const wxString& value) { SetStringProperty(#Key, value); } \
    wxString BootstrapContext::Get##Key() const { return GetStringProperty(#Key); }

TESSEL_STRING_PROPERTY(ApplicationInstalledPath)
TESSEL_STRING_PROPERTY(XmlAddrInfoInst)
TESSEL_STRING_PROPERTY(PackageInstallNetAddr)
TESSEL_STRING_PROPERTY(PackageMd5Hash)
TESSEL_STRING_PROPERTY(InstallationUrlType)
TESSEL_STRING_PROPERTY(ApplicationDownloadDir)
TESSEL_STRING_PROPERTY(InstallPackageRegistryPath)

#undef TESSEL_STRING_PROPERTY

namespace {

// Paths hold no line end in practice; one per line keeps the saved file readable.
const wxChar kUndoListSeparator = '\n';

} // namespace

// The '\0' turns escaping off, so an item must not contain the separator: "a\nb" would come back
// from GetUndoList as two items. An empty list is stored as an empty string.
void BootstrapContext::SetUndoList(const wxString& key, const wxArrayString& items)
{
    SetStringProperty(key, wxJoin(items, kUndoListSeparator, '\0'));
}

wxArrayString BootstrapContext::GetUndoList(const wxString& key) const
{
    const wxString value = GetStringProperty(key);
    // The text "null" counts as unset, just like an empty value, and must not become a one-item
    // list.
    if (value.empty() || value == "null")
        return wxArrayString();
    return wxSplit(value, kUndoListSeparator, '\0');
}

// Builds root, vendor, application and subPath one level at a time. With vendor V, application A
// and subPath "x/y" the levels are V, V/A, V/A/x and V/A/x/y under the root. Only levels that this
// call created are registered for removal, and only if registerCreated is set. On failure the
// returned name is empty, which callers detect with IsOk.
wxFileName BootstrapContext::GetTempFolder(const wxString& subPath, bool registerCreated)
{
    LogFuncTracer tracer(kLogModule, wxLOG_Trace, "GetTempFolder");
    bool rootCreated = false;
    const wxString root = platform::GetPrivateTempRoot(&rootCreated);
    // Registered before subPath is checked, so a root created here is cleaned up even when the
    // call then fails.
    if (rootCreated && registerCreated)
        AddKnownFolder(root, true);
    wxArrayString sub;
    if (root.empty() || !SplitFolderPath(subPath, sub))
    {
        tracer.Log(wxLOG_Error, "no usable temporary folder for '%s'", subPath);
        return wxFileName();
    }

    wxArrayString levels;
    for (const wxString& name :
         {ApplicationConfig::GetVendorName(), ApplicationConfig::GetAppName()})
        if (!name.empty())
            levels.push_back(name);
    for (const wxString& name : sub)
        levels.push_back(name);

    wxFileName folder = wxFileName::DirName(root);
    for (const wxString& level : levels)
    {
        folder.AppendDir(level);
        const wxString path = folder.GetPath();
        bool created = false;
        // NO_FOLLOW tests the entry itself, so a link whose target is missing counts as existing
        // too.
        if (!platform::MakePrivateDirectory(path, &created) &&
            wxFileName::Exists(path, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW))
        {
            // Someone else's folder (or a link) where ours should be: never write there.
            tracer.Log(wxLOG_Error, "temporary folder %s is not a private folder of this user", path);
            return wxFileName();
        }
        if (created && registerCreated)
            AddKnownFolder(path, true);
    }
    return folder;
}

// Registers the levels that exist already, whoever created them, whereas GetTempFolder registers
// only those it has just made. The last name must match the subPath that the download step passes
// to GetTempFolder. The cleaner removes only empty folders, so a level still in use stays.
void BootstrapContext::RegisterTempLevels()
{
    const wxString root = platform::GetPrivateTempRoot();
    if (root.empty())
        return;
    AddKnownFolder(root, true);
    wxFileName folder = wxFileName::DirName(root);
    for (const wxString& name : {ApplicationConfig::GetVendorName(), ApplicationConfig::GetAppName(),
                                 wxString("tessel_installer_tmp_dwn_pkg")})
    {
        // Skipped as in GetTempFolder, so that both arrive at the same path.
        if (name.empty())
            continue;
        folder.AppendDir(name);
        if (!wxFileName::DirExists(folder.GetPath()))
            return;
        AddKnownFolder(folder.GetPath(), true);
    }
}

// Turns a configured relative path into a folder name without creating the components. The levels
// run from the outermost inwards: "a/b" gives root/a, then root/a/b.
wxFileName BootstrapContext::GetUserDataFolder(const wxString& group, const wxString& key,
                                               wxArrayString* levels) const
{
    const wxString value = ApplicationConfig::GetValue(group, key, wxString());
    // Kept for the rest of the process: the user data folder carries no names.
    wxStandardPaths::Get().UseAppInfo(wxStandardPaths::AppInfo_None);
    // Cleared before the checks, so a failed call leaves no entries from an earlier one.
    if (levels)
        levels->Clear();

    wxArrayString components;
    if (!SplitFolderPath(value, components) || components.empty())
    {
        // Never the user data root itself: callers install into and remove this folder.
        LogFuncSimple().LogSimple(kLogModule, wxLOG_Error, "invalid folder value '%s' for %s%s",
                                  value, group, key);
        return wxFileName();
    }

    wxFileName folder = wxFileName::DirName(platform::GetUserDataRoot());
    for (const wxString& component : components)
    {
        folder.AppendDir(component);
        if (levels)
            levels->push_back(folder.GetPath());
    }
    return folder;
}

// Any nonzero value means remove. Without a cleaner the path is not recorded and so is never
// removed.
void BootstrapContext::AddKnownFolder(const wxString& path, int remove)
{
    if (m_cleaner)
        m_cleaner->AddFolder(path, remove != 0);
}

void BootstrapContext::AddKnownFile(const wxString& path, int remove)
{
    if (m_cleaner)
        m_cleaner->AddFile(path, remove != 0);
}

// Null when the engine was built without a host, so callers must test the result.
LocTranslationHelper* BootstrapContext::GetTranslationHelper() const
{
    return m_host ? m_host->GetTranslationHelper() : nullptr;
}
