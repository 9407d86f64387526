#pragma once

#include "base/CommonSingleton.h"

#include <wx/bitmap.h>
#include <wx/hashmap.h>
#include <wx/string.h>

#include <memory>

WX_DECLARE_STRING_HASH_MAP(wxBitmap, BmpCatalog);

// Process-wide cache of bitmaps loaded from image files, keyed by the path exactly as
// the caller gave it (reached through CommonSingleton<ImageCache>::Instance()). Bitmaps
// are never evicted. Main thread only.
class ImageCache
{
public:
    ImageCache();
    ~ImageCache();

    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // True when out now holds the bitmap of the file; out is untouched otherwise.
    bool GetBitmap(const wxString& path, wxBitmap& out, wxBitmapType type);

private:
    std::unique_ptr<BmpCatalog> m_catalog;
};
