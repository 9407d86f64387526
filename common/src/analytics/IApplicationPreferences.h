#pragma once

#include <wx/string.h>
#include <wx/tracker.h>

namespace analytics {

// A small key/value store that keeps the visitor id and the visit data between hits.
class IApplicationPreferences : public wxTrackable
{
public:
    virtual ~IApplicationPreferences() = default;
    virtual void WriteString(const wxString& key, const wxString& value) = 0;
    virtual void WriteLong(const wxString& key, long value) = 0;
    virtual wxString ReadString(const wxString& key, const wxString& defaultValue) = 0;
    virtual wxString ReadString(const wxString& key) = 0;
    virtual long ReadLong(const wxString& key, long defaultValue) = 0;
    virtual void Flush() = 0;
    virtual bool Reload() = 0;
};

} // namespace analytics
