#include "platform/XmlFileSave.h"

#include "platform/AtomicFile.h"

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

namespace platform {

namespace {

// "1." and digits: what a declaration's version can be.
bool IsXmlVersion(const wxString& version)
{
    if (version.length() < 3 || !version.StartsWith("1."))
        return false;
    for (size_t i = 2; i < version.length(); ++i)
        if (version[i] < '0' || version[i] > '9')
            return false;
    return true;
}

} // namespace

bool SaveXmlAtomically(wxXmlDocument& doc, int indentation, const wxString& path, int mode,
                       wxString* error)
{
    doc.SetFileEncoding("UTF-8");
    // The toolkit reads the version from the raw declaration and takes the rest of it
    // when the quotes are spaced out; written back, that would make the file unreadable.
    if (!IsXmlVersion(doc.GetVersion()))
        doc.SetVersion("1.0");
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
