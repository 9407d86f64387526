/*
 * Returns bitmaps from a map and loads a file only when its path string has no entry yet. A failed
 * call returns false, stores nothing and leaves the output alone, so the next call with that path
 * tries the file again.
 */
#include "dialogs/ImageCache.h"

#include "log/LogHelper.h"

#include <wx/filename.h>
#include <wx/image.h>

// The 100 sizes the hash table at the start and is no limit.
ImageCache::ImageCache() : m_catalog(new BmpCatalog(100))
{
    (*m_catalog)["Default"] = wxBitmap();
}

ImageCache::~ImageCache() = default;

bool ImageCache::GetBitmap(const wxString& path, wxBitmap& out, wxBitmapType type)
{
    LogFuncTracer tracer("TRACE", wxLOG_Trace, "GetBitmap");
    if (path.empty())
    {
        tracer.Log(wxLOG_Error, "String empty ... returning empty bitmap");
        return false;
    }

    // The type is not part of the key: on a hit it is ignored.
    BmpCatalog::const_iterator found = m_catalog->find(path);
    if (found != m_catalog->end())
    {
        out = found->second;
        return true;
    }

    tracer.Log(wxLOG_Info, "Cant find bitmap name in cache ... will create the new one");
    const wxFileName file(path);
    if (!file.FileExists())
    {
        tracer.Log(wxLOG_Error, "Invalid path or file not exists ... returning empty bitmap");
        return false;
    }

    const wxString fullPath = file.GetFullPath();
    wxImage image;
    {
        // A damaged file is reported by the line below, not by the toolkit's own box.
        wxLogNull quiet;
        image.LoadFile(fullPath, type);
    }
    if (!image.IsOk())
    {
        tracer.Log(wxLOG_Error, "Reading image from file '%s' failed.", fullPath);
        return false;
    }

    const wxBitmap bitmap(image);
    (*m_catalog)[path] = bitmap;
    out = bitmap;
    return true;
}
