#include "platform/XmlFileSave.h"

#include "platform/AtomicFile.h"

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

namespace platform {

bool SaveXmlAtomically(wxXmlDocument& doc, int indentation, const wxString& path, int mode,
                       wxString* error)
{
    doc.SetFileEncoding("UTF-8");
    wxMemoryOutputStream buffer;
    bool written = false;
    {
        wxLogNull quiet; // the caller reports the failure
        written = doc.Save(buffer, indentation);
    }
    if (!written)
    {
        if (error)
            *error = wxString::Format("cannot write the whole XML document for %s", path);
        return false;
    }
    return ReplaceFileAtomically(path, buffer.GetOutputStreamBuffer()->GetBufferStart(),
                                 buffer.GetSize(), mode, error);
}

} // namespace platform
