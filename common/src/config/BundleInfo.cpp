/*
 * Reads string entries from a bundle's Info.plist and builds the path of its executable from one
 * of them. GetBundleInfoString loads the plist anew on each call that names a bundle, and the
 * executable and identifier lookups go through it. GetMainBundlePath reads no plist and hands on
 * the platform's bundle root.
 */
#include "config/BundleInfo.h"

#include "platform/MainBundle.h"
#include "platform/PlistDict.h"

#include <wx/filename.h>

#include <cstdlib>
#include <cstring>

namespace {

char* CopyUtf8(const wxString& text)
{
    return strdup(text.utf8_str());
}

} // namespace

wxString GetBundleInfoString(const wxString& bundlePath, const wxString& key)
{
    if (bundlePath.empty())
        return wxString();
    platform::PlistDict info;
    if (info.Load(bundlePath + "/Contents/Info.plist") != platform::PlistDict::LoadResult::Loaded)
        return wxString();
    const platform::PlistDict::Value value = info.Get(key);
    // An entry of another kind gives an empty string, just like a missing key.
    return value.kind == platform::PlistDict::Kind::String ? value.text : wxString();
}

char* GetBundleExecutablePath(const char* bundlePath, char** executableName)
{
    if (!bundlePath)
        return nullptr;
    // DirName takes the last component as a folder, so GetPath keeps it; parsed as a file name,
    // "/x/A.app" would give "/x".
    wxFileName bundle = wxFileName::DirName(wxString::FromUTF8(bundlePath));
    bundle.MakeAbsolute();
    const wxString root = bundle.GetPath();
    const wxString name = GetBundleInfoString(root, "CFBundleExecutable");
    // The name is a file inside Contents/MacOS, never a path elsewhere.
    if (name.empty() || name.Contains("/") || name == "." || name == "..")
        return nullptr;
    const wxString executable = root + "/Contents/MacOS/" + name;
    if (!wxFileName::FileExists(executable))
        return nullptr;
    if (executableName)
        *executableName = CopyUtf8(name);
    return CopyUtf8(executable);
}

wxString GetMainBundleIdentifier()
{
    return GetBundleInfoString(platform::GetMainBundleRoot(), "CFBundleIdentifier");
}

wxString GetMainBundlePath()
{
    return platform::GetMainBundleRoot();
}
