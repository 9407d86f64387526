/*
 * Turns a link into a local path and opens what it names. LocalPath filters first, and its empty
 * result makes OpenLocal return false, so the two can be chained without a check between them.
 */
#include "dialogs/LinkTarget.h"

#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/mimetype.h>
#include <wx/utils.h>

#include <memory>
#include <vector>

namespace link_target {
namespace {

// Starts the command without a shell: the words become the argument vector.
bool StartCommand(const wxString& command)
{
    const wxArrayString words = wxCmdLineParser::ConvertStringToArgs(command, wxCMD_LINE_SPLIT_UNIX);
    if (words.empty())
        return false;
    std::vector<const wchar_t*> argv;
    // The pointers refer to the strings in words, which must therefore outlive the wxExecute call.
    for (const wxString& word : words)
        argv.push_back(word.wc_str());
    argv.push_back(nullptr);
    // An asynchronous start returns a process id, so zero or less counts as failure.
    return wxExecute(argv.data(), wxEXEC_ASYNC) > 0;
}

bool OpenWithExtensionCommand(const wxFileName& file)
{
    if (!wxTheMimeTypesManager || file.GetExt().empty())
        return false;
    const std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension(file.GetExt()));
    if (!type)
        return false;
    wxString command;
    const bool found =
        type->GetOpenCommand(&command, wxFileType::MessageParameters(file.GetFullPath(), wxString()));
    return found && StartCommand(command);
}

} // namespace

wxString LocalPath(const wxString& url)
{
    // Only the test is lowercased, so FILE: matches too and the path keeps its case.
    if (url.Lower().StartsWith("file:"))
        return wxFileName::URLToFileName(url).GetFullPath();
    if (wxFileName(url).IsAbsolute())
        return url;
    return wxString();
}

bool OpenLocal(const wxString& path)
{
    if (path.empty())
        return false;
    if (wxFileName::DirExists(path))
        return wxLaunchDefaultApplication(path);
    if (!wxFileName::FileExists(path))
        return false;
    if (wxLaunchDefaultApplication(path))
        return true;
    return OpenWithExtensionCommand(wxFileName(path));
}

} // namespace link_target
