/*
 * Loads one configuration file through wxFileConfig, copies its groups with variables expanded
 * into an in-memory store, builds fonts from that store and answers static getters through a
 * shared singleton. A load drops the old file, finds the new one in the bundle or a zip, opens it,
 * fills the store and then builds the fonts, which need the filled store. Raw reads ask the open
 * file, store reads ask the expanded copy. The whole load runs under the recursive m_readLock,
 * which the raw reads, asset paths and stored names also take.
 */
#include "config/ApplicationConfig.h"

#include "config/AssetPaths_Impl.h"
#include "config/ConfigFontWords.h"
#include "platform/MainBundle.h"
#include "platform/OsIdentity.h"
#include "platform/UserFolders.h"

#include <wx/convauto.h>
#include <wx/colour.h>
#include <wx/fileconf.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/gdicmn.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>
#include <wx/wfstream.h>

namespace {

// Recursive; guards creation and release of the singleton.
wxCriticalSection g_configLock;
// Empty until the first Get and again after Destroy; a Get after that makes a fresh object with no
// file loaded.
wxSharedPtr<ApplicationConfig> g_config;

const char* const kVendorGroup = "/vendor/";
// Used by InitVendorDataHome when neither an earlier call nor the configuration names a folder.
const char* const kDefaultVendorDataHome = "NORVEL Tessel Installer";

// An empty folder would come back as "/", the file system root, so LoadConfigFile rules out an
// empty resources folder before calling this.
wxString WithTrailingSlash(const wxString& dir)
{
    return dir.EndsWith("/") ? dir : dir + "/";
}

// How the load errors quote a file: relative to the working folder.
wxString RelativeToWorkingFolder(const wxString& path)
{
    wxFileName shown(path);
    // MakeRelativeTo fails between different Windows volumes, for instance; the path is then
    // quoted as given.
    if (!shown.IsOk() || !shown.MakeRelativeTo(wxGetCwd()))
        return path;
    return shown.GetFullPath();
}

} // namespace

// An empty group skips the first test but still gets its slash from the second, so ("", "a") gives
// "/a", while ("assets", "a") and ("/assets/", "a") both give "/assets/a".
wxString MakeConfigPath(const wxString& group, const wxString& key)
{
    wxString path;
    if (!group.empty() && !group.StartsWith("/"))
        path = "/";
    path += group;
    if (!path.EndsWith("/"))
        path += "/";
    return path + key;
}

ApplicationConfig::ApplicationConfig()
    : m_osFamily(-1), m_zipMode(false),
      m_store(new internal::AssetPaths_Impl())
{
    const wxOperatingSystemId os = platform::GetOsIdentity().family;
    // The family constants are bit masks, so a single system is tested with & and the whole mask
    // is stored: the Darwin bit, 2, becomes wxOS_MAC, 3. Any other system keeps the -1 set above.
    if (os & wxOS_MAC)
        m_osFamily = wxOS_MAC;
    else if (os & wxOS_WINDOWS)
        m_osFamily = wxOS_WINDOWS;

    // The toolkit drops a variable it cannot convert in the current locale; HOME is
    // then read by the platform layer, which takes it as it is.
    if (!wxGetEnvMap(&m_variables) || m_variables.find("HOME") == m_variables.end())
    {
        wxString home = platform::GetHomeDir();
        m_variables["HOME"] = home.empty() ? wxString("/") : home;
    }
}

// Unloading comes first, while the lock and the file configuration still exist: it takes the
// object away from the toolkit and deletes the extracted zip copy.
ApplicationConfig::~ApplicationConfig()
{
    UnloadConfigFile();
    m_store.reset();
}

wxSharedPtr<ApplicationConfig> ApplicationConfig::Get()
{
    // Always under the lock: a copy taken while Destroy resets the pointer would race.
    wxCriticalSectionLocker lock(g_configLock);
    if (!g_config)
        g_config = wxSharedPtr<ApplicationConfig>(new ApplicationConfig());
    return g_config;
}

void ApplicationConfig::Destroy()
{
    // Declared outside the inner block so that it outlives the locker. The destructor takes
    // m_readLock and may delete a file, which should not happen while g_configLock is held.
    wxSharedPtr<ApplicationConfig> last;
    {
        wxCriticalSectionLocker lock(g_configLock);
        last = g_config;
        g_config.reset();
    }
    // The object goes with the last reference, outside the lock.
}

bool ApplicationConfig::SetAndCheckConfigFile(const wxString& fileName,
                                              const wxArrayString& requiredGroups, bool zipMode)
{
    // The temporary reference from Get lasts until the end of the statement, so the object stays
    // alive through the load even if Destroy runs on another thread.
    return Get()->DoSetAndCheckConfigFile(fileName, requiredGroups, zipMode);
}

// A successful load does not clear the text, so it describes the latest failure and is meaningful
// only after a call that returned false.
wxString ApplicationConfig::GetLastError()
{
    wxSharedPtr<ApplicationConfig> self = Get();
    wxCriticalSectionLocker lock(self->m_readLock);
    return self->m_lastError;
}

void ApplicationConfig::SetLastError(const wxString& text)
{
    wxCriticalSectionLocker lock(m_readLock);
    m_lastError = text;
}

bool ApplicationConfig::DoSetAndCheckConfigFile(const wxString& fileName,
                                                const wxArrayString& requiredGroups, bool zipMode)
{
    // Nothing is logged while the file is read; the previous state comes back on
    // every way out, failures included.
    wxLogNull quiet;
    // Readers on other threads wait for the new file and store (recursive lock).
    wxCriticalSectionLocker lock(m_readLock);

    // Must be set before LoadConfigFile, which chooses between the zip and the bundle by it.
    m_zipMode = zipMode;
    if (!LoadConfigFile(fileName))
        return false;

    // The loop goes on after a miss, so with "/a/" and "/b/" both missing the error names "/b/".
    // The file stays loaded even when the result is false.
    bool ok = true;
    for (const wxString& group : requiredGroups)
    {
        if (!m_config->HasGroup(group))
        {
            SetLastError(wxString::Format(
                wxGetTranslation("Could not find group '%s' in the configuration."), group));
            ok = false;
        }
    }
    return ok;
}

// Does nothing when no file is loaded. The store and the fonts are left as they are; the next
// successful open replaces them.
void ApplicationConfig::UnloadConfigFile()
{
    wxCriticalSectionLocker lock(m_readLock);
    if (!m_config)
        return;
    // The toolkit's global pointer must be cleared before the object goes, or it would dangle. A
    // configuration that someone else has set since is left in place.
    if (wxConfigBase::Get(false) == m_config.get())
        wxConfigBase::Set(nullptr);
    m_config.reset();
    // The copy is deleted only after the file configuration, whose destructor writes pending
    // changes back to its file.
    if (!m_zipCopyPath.empty())
    {
        wxRemoveFile(m_zipCopyPath);
        m_zipCopyPath.clear();
    }
}

// The old file is dropped before the new one is looked for, so a failure leaves no configuration
// loaded.
bool ApplicationConfig::LoadConfigFile(const wxString& fileName)
{
    UnloadConfigFile();

    if (m_zipMode)
    {
        wxString copyPath;
        if (!CopyFromZip(fileName, copyPath))
            return false;
        // Remembered only after a complete copy; UnloadConfigFile deletes the file named here.
        m_zipCopyPath = copyPath;
        return OpenConfigFile(copyPath);
    }

    wxString path = fileName;
    // An empty name is not absolute either, so it takes this branch and is refused by the name
    // check further down.
    if (!wxFileName(fileName).IsAbsolute())
    {
        // Relative names live in the bundle, never in the working folder.
        const wxString resources = platform::GetMainBundleResourcesDir();
        if (resources.empty())
        {
            SetLastError(wxString::Format(
                wxGetTranslation("Configuration file cannot be found in '%s'."), fileName));
            return false;
        }
        path = WithTrailingSlash(resources) + fileName;
    }

    wxFileName file(path);
    // A path that ends in a slash has no file name part and is refused here, before the existence
    // test, so the caller gets the message about the name and not the one about a missing file.
    if (fileName.empty() || !file.IsOk() || file.GetFullName().empty())
    {
        SetLastError(wxString::Format(
            wxGetTranslation("Configuration file name is incorrect '%s'."), RelativeToWorkingFolder(path)));
        return false;
    }
    file.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);

    if (!file.FileExists())
    {
        SetLastError(wxString::Format(wxGetTranslation("Configuration file cannot be found in '%s'."),
                                      RelativeToWorkingFolder(file.GetFullPath())));
        return false;
    }
    return OpenConfigFile(file.GetFullPath());
}

bool ApplicationConfig::CopyFromZip(const wxString& fileName, wxString& copyPath)
{
    // The archive is read from the running executable itself. The "zip" protocol needs a
    // wxFileSystem handler registered beforehand; without one OpenFile returns null and the load
    // fails.
    const wxString location = wxString::Format(
        "file:%s#zip:%s", wxStandardPaths::Get().GetExecutablePath(), fileName);
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> source(fs.OpenFile(location));
    if (!source || !source->GetStream())
    {
        SetLastError(wxString::Format(
            wxGetTranslation("Configuration file cannot be found in '%s'."), location));
        return false;
    }

    // The copy goes to the user's private temporary folder, not the shared one.
    const wxString root = platform::GetPrivateTempRoot();
    // Folders inside the archive are dropped: "conf/app.ini" is copied to "app.ini" directly under
    // the root.
    copyPath = root + "/" + wxFileName(fileName).GetFullName();
    // The root is tested first, because with an empty one copyPath would point into "/" and the
    // removal must not run there. A copy left from an earlier run is deleted before the new one is
    // written.
    if (root.empty() || (wxFileExists(copyPath) && !wxRemoveFile(copyPath)))
    {
        SetLastError(wxString::Format(
            wxGetTranslation("Cannot create temporary configuration file '%s'"), copyPath));
        return false;
    }
    wxFileOutputStream out(copyPath);
    // Close belongs to the test so that an error reported only on closing also counts; a partial
    // copy is then removed.
    if (!out.IsOk() || !out.Write(*source->GetStream()).IsOk() || !out.Close())
    {
        wxRemoveFile(copyPath);
        SetLastError(wxString::Format(
            wxGetTranslation("Cannot create temporary configuration file '%s'"), copyPath));
        return false;
    }
    return true;
}

bool ApplicationConfig::OpenConfigFile(const wxString& path)
{
    // Keeps wxConfigBase::Get from creating a default configuration of its own when none is set,
    // such as after an unload.
    wxConfigBase::DontCreateOnDemand();
    // Without escape characters, backslashes in the file reach ReadExpanded unchanged. wxConvAuto
    // goes by a byte order mark, or tries UTF-8 when there is none.
    wxFileConfig* config = new wxFileConfig(
        wxEmptyString, wxEmptyString, path, wxEmptyString,
        wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH | wxCONFIG_USE_NO_ESCAPE_CHARACTERS,
        wxConvAuto());
    // A configuration opened before goes once it is no longer the toolkit's.
    std::unique_ptr<wxFileConfig> previous;
    {
        wxCriticalSectionLocker lock(m_readLock);
        previous = std::move(m_config);
        m_config.reset(config);
    }
    // m_config stays the owner. The toolkit's default OnExit deletes whatever configuration is
    // still set, so the singleton has to be released before that runs.
    wxConfigBase::Set(config);
    LoadGroups();
    BuildFonts();
    return true;
}

// The swap moves the old store, with its cache of asset paths, into the local pointer, which frees
// it on return. Don't keep a pointer from FindValue across a reload.
void ApplicationConfig::LoadGroups()
{
    std::unique_ptr<internal::AssetPaths_Impl> store(new internal::AssetPaths_Impl());
    {
        wxCriticalSectionLocker lock(m_readLock);
        m_store.swap(store);
    }
    LoadGroup("/");
}

// Walks the group tree depth first, with one store entry for each group that has entries of its
// own. A group that holds only subgroups gets none, so looking it up gives null.
void ApplicationConfig::LoadGroup(const wxString& path)
{
    const wxString oldPath = m_config->GetPath();
    m_config->SetPath(path);
    // GetPath gives the root as an empty string and other groups without a closing slash. Adding
    // "/" therefore yields the store's form in both cases: "" becomes "/" and "/vendor" becomes
    // "/vendor/".
    const wxString current = m_config->GetPath();

    wxString name;
    long index = 0;
    if (m_config->GetNumberOfEntries(false) > 0)
    {
        internal::CfgGroupHolder* holder = m_store->CreateNewGroupHolder(current + "/");
        for (bool more = m_config->GetFirstEntry(name, index); more;
             more = m_config->GetNextEntry(name, index))
        {
            wxString value = ReadExpanded(name);
            // A ${NAME} that the toolkit left standing gets a second try against the environment
            // map taken at construction.
            if (value.Contains("$"))
                value = ExpandVariables(value);
            holder->AddValue(name, value);
        }
    }

    // The names are collected before descending, because the recursive call moves the
    // configuration's current path, on which the enumeration depends.
    wxArrayString subgroups;
    for (bool more = m_config->GetFirstGroup(name, index); more;
         more = m_config->GetNextGroup(name, index))
        subgroups.push_back(name);
    for (const wxString& sub : subgroups)
        LoadGroup(current + "/" + sub + "/");

    m_config->SetPath(oldPath);
}

wxString ApplicationConfig::ReadExpanded(const wxString& name) const
{
    // The toolkit's expansion reads variables in the locale's encoding, and under the
    // C locale one that is not ASCII expands to nothing. HOME goes in first, taken as
    // it is; the toolkit then expands the rest as it would have.
    m_config->SetExpandEnvVars(false);
    wxString raw;
    m_config->Read(name, &raw);
    // Must be back on afterwards: ReadString reads through the same object and relies on the
    // toolkit to expand variables.
    m_config->SetExpandEnvVars(true);

    wxString home = GetVariable("HOME");
    // A "$" inside the home path must survive the toolkit's pass, which turns "\$" into a plain
    // "$": "/u/a$b" goes in as "/u/a\$b" and comes out as it was.
    home.Replace("$", "\\$");
    wxString text;
    for (size_t i = 0; i < raw.length(); ++i)
    {
        // An escaped pair is copied whole, so "\$HOME" is not replaced here and the toolkit later
        // reduces it to the literal "$HOME".
        if (raw[i] == '\\' && i + 1 < raw.length())
        {
            text << raw[i] << raw[i + 1];
            ++i;
            continue;
        }
        size_t end = wxString::npos;
        // Both bracketed forms are 7 characters long. The bare form is 5 and counts only when no
        // letter, digit or underscore follows, so "$HOME/x" matches while "$HOMEPATH" is left to
        // the toolkit.
        if (raw.compare(i, 7, "${HOME}") == 0 || raw.compare(i, 7, "$(HOME)") == 0)
            end = i + 7;
        else if (raw.compare(i, 5, "$HOME") == 0 &&
                 (i + 5 == raw.length() || !(wxIsalnum(raw[i + 5]) || raw[i + 5] == '_')))
            end = i + 5;
        if (end == wxString::npos)
        {
            text << raw[i];
            continue;
        }
        text << home;
        // The loop adds one more: in "a${HOME}/b" the match starts at 1 and ends at 8, i becomes 7
        // and the next round reads the "/" at 8.
        i = end - 1;
    }
    return wxExpandEnvVars(text);
}

// Gives an empty string both for a missing variable and for one set to nothing; ExpandVariables
// treats the two alike.
wxString ApplicationConfig::GetVariable(const wxString& name) const
{
    const auto it = m_variables.find(name);
    return it == m_variables.end() ? wxString() : it->second;
}

// Goes through the text once and does not scan replacements again, so a variable whose value
// contains "${" cannot cause endless expansion.
wxString ApplicationConfig::ExpandVariables(const wxString& value) const
{
    wxString out;
    size_t pos = 0;
    while (pos < value.length())
    {
        const size_t start = value.find("${", pos);
        if (start == wxString::npos)
        {
            out += value.substr(pos);
            break;
        }
        out += value.substr(pos, start - pos);
        const size_t close = value.find('}', start + 2);
        // The name must have at least one character. In "${}" the brace is at start + 2, so the
        // test fails and the text is kept.
        if (close != wxString::npos && close > start + 2)
        {
            const wxString replacement = GetVariable(value.substr(start + 2, close - start - 2));
            // An unknown or empty variable leaves its "${NAME}" visible in the result instead of
            // vanishing.
            out += replacement.empty() ? value.substr(start, close - start + 1) : replacement;
            pos = close + 1;
            continue;
        }
        // Nothing to replace at this "${", so the text is copied up to the next one. In "${}/${A}"
        // that is "${}/", and the search resumes at 4 with A.
        const size_t next = value.find("${", start + 2);
        if (next == wxString::npos)
        {
            out += value.substr(start);
            break;
        }
        out += value.substr(start, next - start);
        pos = next;
    }
    return out;
}

// Builds the default font from "/assets/font/", then one font for each group whose path ends in
// "/font/". Such a group inherits what it leaves out: with a default size of 12, a group that
// gives only font_weight also gets size 12.
void ApplicationConfig::BuildFonts()
{
    // Fonts need the toolkit's GUI side; a console user of the configuration gets none.
    if (!wxTheFontList)
        return;

    struct FontValues
    {
        wxString face = "Lucida Grande";
        int family = wxFONTFAMILY_SWISS;
        int size = 10;
        int style = wxFONTSTYLE_NORMAL;
        int weight = 90;
    };

    // Overwrites only what the group states. A missing key, or a size such as "12pt" that ToLong
    // rejects, keeps the value already there.
    auto readInto = [](const internal::CfgGroupHolder& group, FontValues& values) {
        if (const wxString* v = group.GetValue("font_name"))
            values.face = *v;
        if (const wxString* v = group.GetValue("font_family_name"))
            values.family = FontFamilyFromWord(*v);
        long size = 0;
        const wxString* v = group.GetValue("font_size");
        // A size of zero or less is no size; the toolkit would refuse it.
        if (v && v->ToLong(&size, 10) && size > 0)
            values.size = static_cast<int>(size);
        if (const wxString* s = group.GetValue("font_style"))
            values.style = FontStyleFromWord(*s);
        if (const wxString* w = group.GetValue("font_weight"))
            values.weight = FontWeightFromWord(*w);
    };

    FontValues defaults;
    if (!m_store->IsEmpty())
        if (const internal::CfgGroupHolder* group = m_store->GetGroupHolder("/assets/font/"))
            readInto(*group, defaults);

    wxFontInfo info;
    info.Family(static_cast<wxFontFamily>(defaults.family)).FaceName(defaults.face);
    if (defaults.style == wxFONTSTYLE_ITALIC)
        info.Italic();
    else if (defaults.style == wxFONTSTYLE_SLANT)
        info.Slant();
    wxFont font(info);
    font.SetPointSize(defaults.size);
    font.SetWeight(ToToolkitWeight(defaults.weight));
    m_defaultFont = font;

    if (m_store->IsEmpty())
        return;
    wxString name;
    for (bool more = m_store->GetNextGroupName(true, name); more;
         more = m_store->GetNextGroupName(false, name))
    {
        if (!name.EndsWith("/font/"))
            continue;
        // The group exists already, so nothing is added during the walk; this call is used because
        // it gives the non-const holder that SetFont needs.
        internal::CfgGroupHolder* group = m_store->CreateNewGroupHolder(name);
        FontValues values = defaults;
        readInto(*group, values);
        // The toolkit's font list owns the returned font and shares it between equal requests, so
        // it must not be deleted here.
        group->SetFont(wxTheFontList->FindOrCreateFont(
            values.size, static_cast<wxFontFamily>(values.family),
            static_cast<wxFontStyle>(values.style), ToToolkitWeight(values.weight), false,
            values.face, wxFONTENCODING_DEFAULT));
    }
}

// Gives an empty string when no file is loaded or the key is missing; the caller cannot tell these
// from an empty value.
wxString ApplicationConfig::ReadString(const wxString& key, const wxString& group)
{
    wxSharedPtr<ApplicationConfig> self = Get();
    // The file configuration moves its current path while it reads.
    wxCriticalSectionLocker lock(self->m_readLock);
    wxString value;
    if (self->m_config)
        self->m_config->Read(MakeConfigPath(group, key), &value);
    return value;
}

// "TRUE" and "1" are true; everything else is false, including "yes" and a missing key.
bool ApplicationConfig::ReadBool(const wxString& key, const wxString& group)
{
    const wxString value = ReadString(key, group);
    return value.Lower() == "true" || value == "1";
}

// Hands out the store's pointer, not a copy, and its own reference to the singleton ends on
// return. Callers that use the pointer should hold a reference themselves, as GetValue does.
const wxString* ApplicationConfig::FindValue(const wxString& group, const wxString& key)
{
    wxSharedPtr<ApplicationConfig> self = Get();
    if (self->m_store->IsEmpty())
        return nullptr;
    return self->m_store->GetValueFromGroup(group, key);
}

wxString ApplicationConfig::GetValue(const wxString& group, const wxString& key,
                                     const wxString& defaultValue)
{
    wxSharedPtr<ApplicationConfig> self = Get();
    const wxString* value = FindValue(group, key);
    // The default stands in only for a missing key; a key present with an empty value gives the
    // empty text.
    return value ? *value : defaultValue;
}

// Elements are stored under keys such as "name[0]" and "name[1]". Reading stops at the first gap,
// so with [0], [1] and [3] present the result has two elements.
wxArrayString ApplicationConfig::GetArray(const wxString& group, const wxString& key)
{
    wxSharedPtr<ApplicationConfig> self = Get();
    wxArrayString values;
    for (size_t i = 0;; ++i)
    {
        const wxString* value = FindValue(group, wxString::Format("%s[%zu]", key, i));
        if (!value)
            break;
        values.push_back(*value);
    }
    return values;
}

// Tries the value as a colour name first, then as a notation such as "#RRGGBB". A missing, empty
// or unreadable value gives a colour whose IsOk is false.
wxColour ApplicationConfig::GetColour(const wxString& group, const wxString& key)
{
    wxSharedPtr<ApplicationConfig> self = Get();
    const wxString* value = FindValue(group, key);
    if (!value || value->empty())
        return wxColour();
    wxColour colour;
    if (wxTheColourDatabase)
        colour = wxTheColourDatabase->Find(*value);
    if (!colour.IsOk())
        colour.Set(*value);
    return colour;
}

wxString ApplicationConfig::GetAssetPath(const wxString& group, const wxString& key)
{
    return Get()->DoGetAssetPath(group, key);
}

// Joins the assets folder and the value into a path without checking that the file exists. Only
// found values are cached, and the cache lives in the store, so a reload starts it afresh.
wxString ApplicationConfig::DoGetAssetPath(const wxString& group, const wxString& key)
{
    wxCriticalSectionLocker lock(m_readLock);
    if (!m_config)
        return wxString();

    const wxString cacheKey = MakeConfigPath(group, key);
    const auto cached = m_store->AssetPaths.find(cacheKey);
    if (cached != m_store->AssetPaths.end())
        return cached->second;

    const wxString resources = platform::GetMainBundleResourcesDir();
    wxString folder;
    const wxString* assetsDir = m_store->GetValueFromGroup("/assets/", "assets_dir");
    // Without a bundle there is no resources folder to put in front: no asset.
    if (resources.empty() && (!assetsDir || (!assetsDir->empty() && !wxFileName(*assetsDir).IsAbsolute())))
        return wxString();
    // Without assets_dir the value is taken below the resources folder; with an empty one it is
    // used as it stands. A relative one goes in between: resources "/R", assets_dir "img" and
    // value "a.png" give "/R/img/a.png".
    if (!assetsDir)
        folder = resources + "/";
    else if (assetsDir->empty())
        folder.clear();
    else if (wxFileName(*assetsDir).IsAbsolute())
        folder = *assetsDir;
    else
        folder = resources + "/" + *assetsDir + "/";

    const wxString* value = m_store->GetValueFromGroup(group, key);
    if (!value)
        return wxString();
    const wxString path = folder + *value;
    m_store->AssetPaths[cacheKey] = path;
    return path;
}

wxFont ApplicationConfig::GetDefaultFont()
{
    wxSharedPtr<ApplicationConfig> self = Get();
    return self->m_defaultFont;
}

// The fallback is the address of a member, so the pointer is good only while something still holds
// the singleton after the local reference is gone.
const wxFont* ApplicationConfig::GetFont(const wxString& group)
{
    wxSharedPtr<ApplicationConfig> self = Get();
    if (!self->m_config)
        return nullptr;
    const internal::CfgGroupHolder* holder = self->m_store->GetGroupHolder(group);
    if (holder && holder->GetFont())
        return holder->GetFont();
    return &self->m_defaultFont;
}

// A folder already set wins over the configured one, and that over the built-in name. The resolved
// path is stored, so a second call starts from it.
wxString ApplicationConfig::InitVendorDataHome()
{
    wxSharedPtr<ApplicationConfig> self = Get();
    wxString relative = GetVendorDataHome();
    if (relative.empty())
        relative = ReadString("vendor_data_home", kVendorGroup);
    if (relative.empty())
        relative = kDefaultVendorDataHome;

    // Every folder name goes below the home folder, also from an absolute value; below
    // .local/share they follow the user's data home.
    const wxString path = platform::GetHomeRelativeFolder(relative);
    platform::MakeFolderPath(path);
    SetVendorDataHome(path);
    return path;
}

// An unset folder reads as empty, which InitVendorDataHome depends on; with the separator asked
// for it reads as "/".
wxString ApplicationConfig::GetVendorDataHome(bool trailingSeparator)
{
    wxSharedPtr<ApplicationConfig> self = Get();
    wxCriticalSectionLocker lock(self->m_readLock);
    return trailingSeparator ? self->m_vendorDataHome + "/" : self->m_vendorDataHome;
}

void ApplicationConfig::SetVendorDataHome(const wxString& path)
{
    wxSharedPtr<ApplicationConfig> self = Get();
    wxCriticalSectionLocker lock(self->m_readLock);
    self->m_vendorDataHome = path;
}

// The configured name wins and the one from SetVendorName is only the fallback, the reverse of the
// order used for the data home.
wxString ApplicationConfig::GetVendorName()
{
    const wxString name = ReadString("vendor_name", kVendorGroup);
    if (!name.empty())
        return name;
    wxSharedPtr<ApplicationConfig> self = Get();
    wxCriticalSectionLocker lock(self->m_readLock);
    return self->m_vendorName;
}

void ApplicationConfig::SetVendorName(const wxString& name)
{
    wxSharedPtr<ApplicationConfig> self = Get();
    wxCriticalSectionLocker lock(self->m_readLock);
    self->m_vendorName = name;
}

wxString ApplicationConfig::GetDeviceName()
{
    return ReadString("device_name", kVendorGroup);
}

void ApplicationConfig::SetAppName(const wxString& name)
{
    wxSharedPtr<ApplicationConfig> self = Get();
    wxCriticalSectionLocker lock(self->m_readLock);
    self->m_appName = name;
}

wxString ApplicationConfig::GetAppName()
{
    wxSharedPtr<ApplicationConfig> self = Get();
    wxCriticalSectionLocker lock(self->m_readLock);
    return self->m_appName;
}

void ApplicationConfig::SetVersion(int major, int minor, int build)
{
    wxSharedPtr<ApplicationConfig> self = Get();
    wxCriticalSectionLocker lock(self->m_readLock);
    self->m_version = wxString::Format("%d.%d.%d", major, minor, build);
}

wxString ApplicationConfig::GetVersion()
{
    wxSharedPtr<ApplicationConfig> self = Get();
    wxCriticalSectionLocker lock(self->m_readLock);
    return self->m_version;
}

// Needs no lock, as the value is set in the constructor and does not change afterwards.
int ApplicationConfig::GetOsFamily()
{
    return Get()->m_osFamily;
}
