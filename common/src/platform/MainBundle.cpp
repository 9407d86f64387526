/*
 * Works out the bundle's root folder from the path of the running executable and keeps it, under
 * one lock, for later calls. The look-up happens once, and an empty result is kept as well;
 * PinMainBundleRoot can replace the value before or after it.
 */
#include "platform/MainBundle.h"

#include <wx/filename.h>
#include <wx/thread.h>

#include <limits.h>
#include <unistd.h>

namespace platform {
namespace {

wxCriticalSection& RootLock()
{
    static wxCriticalSection lock;
    return lock;
}

bool g_pinned = false;
wxString g_root;

wxString ReadSelfExe()
{
    char buf[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for it.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return wxString();
    buf[n] = '\0';
    return wxString::FromUTF8(buf);
}

} // namespace

wxString BundleRootFromExecutable(const wxString& executablePath)
{
    if (executablePath.empty())
        return wxString();
    wxFileName exe(executablePath);
    const wxArrayString& dirs = exe.GetDirs();
    const size_t n = dirs.size();
    // For /opt/App.app/Contents/MacOS/app the folders are opt, App.app, Contents and MacOS;
    // dropping the last two leaves /opt/App.app. Requiring three ensures a folder above Contents.
    if (n < 3 || dirs[n - 1] != "MacOS" || dirs[n - 2] != "Contents")
        return wxString();
    wxFileName root = wxFileName::DirName(exe.GetPath());
    root.RemoveLastDir();
    root.RemoveLastDir();
    return root.GetPath(wxPATH_GET_VOLUME);
}

wxString GetMainBundleRoot()
{
    wxCriticalSectionLocker lock(RootLock());
    if (!g_pinned)
    {
        g_root = BundleRootFromExecutable(ReadSelfExe());
        g_pinned = true;
    }
    return g_root;
}

wxString GetMainBundleResourcesDir()
{
    const wxString root = GetMainBundleRoot();
    if (root.empty())
        return wxString();
    return root + "/Contents/Resources";
}

bool PinMainBundleRoot(const wxString& root)
{
    if (!wxFileName::DirExists(root + "/Contents"))
        return false;
    wxCriticalSectionLocker lock(RootLock());
    wxFileName fn = wxFileName::DirName(root);
    fn.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    g_root = fn.GetPath(wxPATH_GET_VOLUME);
    g_pinned = true;
    return true;
}

} // namespace platform
