/*
 * Provides helpers for removing empty folders, splitting quoted key and value text, hashing a file
 * and reading a small text file. They work independently of each other. The two file readers
 * report failure by returning an empty string, so callers cannot tell the cause from the result.
 */
#include "FileHelpers.h"

#include "LogHelper.h"
#include "platform/Digest.h"

#include <wx/convauto.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/txtstrm.h>
#include <wx/wfstream.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Collects sub-folders as the walk reaches them, so a folder comes before the
// folders inside it. The walk lists no files.
class DirsTraverserSimple : public wxDirTraverser
{
public:
    explicit DirsTraverserSimple(wxArrayString& folders) : m_folders(folders) {}

    wxDirTraverseResult OnFile(const wxString& filename) override
    {
        if (filename.EndsWith(".DS_Store"))
            wxRemoveFile(filename);
        return wxDIR_CONTINUE;
    }

    wxDirTraverseResult OnDir(const wxString& dirname) override
    {
        m_folders.Add(dirname);
        return wxDIR_CONTINUE;
    }

private:
    wxArrayString& m_folders;
};

// Removes empty subfolders along with the folder. Files are not deleted, so a folder that holds
// one stays.
void RemoveEmptyTree(const wxString& folder)
{
    wxFileName::Rmdir(folder, wxPATH_RMDIR_FULL);
}

} // namespace

void wxRmDirIfEmpty(const wxString& folder, bool recursive)
{
    // Folders that stay (they hold a file) are the normal case, not an error to show.
    wxLogNull quiet;
    if (!wxDirExists(folder))
        return;
    wxDir dir(folder);
    if (!dir.IsOpened())
        return;
    wxString first;
    // Hidden entries are asked for too, so a folder holding only dot files is not taken for an
    // empty one.
    const bool hasEntry = dir.GetFirst(&first, wxEmptyString, wxDIR_DEFAULT | wxDIR_HIDDEN);
    if (hasEntry && recursive)
    {
        wxArrayString folders;
        DirsTraverserSimple traverser(folders);
        // Links to folders are not followed, which keeps the walk inside this tree.
        dir.Traverse(traverser, wxEmptyString, wxDIR_DIRS | wxDIR_NO_FOLLOW);
        // Each subfolder is tried on its own, so one that holds a file does not keep its empty
        // siblings. Those already gone with their parent fail quietly.
        for (const wxString& sub : folders)
            RemoveEmptyTree(sub);
    }
    RemoveEmptyTree(folder);
}

// For name="Demo" with '=' and '"', the separator is at 4 and the quotes at 5 and 10, so value
// takes 4 characters from 6: Demo. Empty text leaves both outputs as they were.
void SplitKeyValue(const wxString& text, wxUniChar separator, wxUniChar quote, wxString& key,
                   wxString& value)
{
    if (text.empty())
        return;
    key.clear();
    value.clear();
    const size_t sep = text.find(separator);
    // Without a separator, or with one at the very start, the whole text becomes the key.
    if (sep == wxString::npos || sep == 0)
    {
        key = text;
        return;
    }
    key = text.substr(0, sep);
    if (sep + 1 >= text.length())
        return;
    const size_t firstQuote = text.find(quote, sep + 1);
    // A value without quotes is not accepted; value stays empty.
    if (firstQuote == wxString::npos)
        return;
    // Searching from the end keeps any quotes inside the value. A single quote is found by both
    // searches and gives an empty value.
    const size_t lastQuote = text.rfind(quote);
    if (lastQuote <= firstQuote + 1)
        return;
    value = text.substr(firstQuote + 1, lastQuote - firstQuote - 1);
}

wxString GetFileMd5(const wxString& path)
{
    if (!wxFileName::FileExists(path))
        return wxString();
    const int fd = ::open(path.fn_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return wxString();
    // Large pieces: a gigabyte package must hash at least as fast as md5sum does.
    std::vector<unsigned char> buffer(256 * 1024);
    platform::Digest md5(platform::Digest::MD5);
    bool ok = true;
    for (;;)
    {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A signal interrupted the read before any data arrived, so the same piece is asked for
        // again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            ok = false; // never a digest of data that was not read
            break;
        }
        if (got == 0)
            break;
        ok = md5.Update(buffer.data(), static_cast<size_t>(got));
        if (!ok)
            break;
    }
    ::close(fd);
    if (!ok)
        return wxString();
    return wxString::FromAscii(md5.FinalHex().c_str());
}

wxString ReadTextFile(const wxString& path)
{
    wxString result;
    wxStructStat info;
    if (wxStat(path, &info) != 0)
        return result;
    // A file of exactly the limit is still read; a larger one is logged and gives an empty string.
    if (info.st_size > ReadTextFileLimit)
    {
        LogFuncSimple().LogSimple("FileHelpers", wxLOG_Error,
                                  "File too large to read as text (%lld bytes): %s",
                                  static_cast<long long>(info.st_size), path);
        return result;
    }
    wxLogNull quiet;
    wxFileInputStream input(path);
    if (!input.IsOk())
        return result;
    wxTextInputStream text(input, " \t", wxConvAuto());
    while (input.IsOk() && !input.Eof())
    {
        // ReadLine drops the line ends and none are added back, so the lines "a" and "b" come back
        // as "ab".
        result += text.ReadLine();
        // The size seen before reading does not bind a file that grows meanwhile.
        if (static_cast<long long>(result.length()) > ReadTextFileLimit)
            return wxString();
    }
    return result;
}
