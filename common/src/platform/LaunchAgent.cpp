/*
 * Turns a launch-agent property list into a desktop autostart entry for login and, if the list
 * asks for it, a process running now. LoadLaunchAgent drives the steps: ReadAgent fills an
 * AgentDefinition, AutostartEntryPath and DesktopExecValue check and convert it, MakeFolders
 * prepares the target folder, then the entry is written and the program started. The first step
 * that fails ends the load with its error. What earlier steps put on disk stays there and is
 * listed in the result, so the caller can undo it.
 */
#include "platform/LaunchAgent.h"

#include "platform/AtomicFile.h"
#include "platform/DetachedProcess.h"
#include "platform/UserFolders.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/xml/xml.h>

#include <sys/stat.h>

namespace platform {

namespace {

struct AgentDefinition
{
    wxString label;
    std::vector<wxString> arguments;
    bool runAtLoad = false;
};

// Returns node itself when it is already an element, so a caller moves on by passing GetNext().
// Text and comment nodes between elements are passed over, and null comes back as null.
wxXmlNode* NextElement(wxXmlNode* node)
{
    while (node && node->GetType() != wxXML_ELEMENT_NODE)
        node = node->GetNext();
    return node;
}

// Walks the dictionary as key and value pairs. Unknown keys are passed over with their values; a
// broken pair ends the walk, and the test after the loop judges what was gathered so far.
bool ReadAgent(const wxString& path, AgentDefinition& agent, wxString& error)
{
    wxXmlDocument doc;
    {
        // Silences wxWidgets' own log messages within this block, so a failed load is reported
        // through error alone.
        wxLogNull quiet;
        if (!doc.Load(path))
        {
            error = "the property list cannot be read: " + path;
            return false;
        }
    }
    wxXmlNode* root = doc.GetRoot();
    wxXmlNode* dict = root && root->GetName() == "plist" ? NextElement(root->GetChildren()) : nullptr;
    if (!dict || dict->GetName() != "dict")
    {
        error = "not a property-list dictionary: " + path;
        return false;
    }
    bool haveArguments = false;
    for (wxXmlNode* key = NextElement(dict->GetChildren()); key;)
    {
        wxXmlNode* value = NextElement(key->GetNext());
        if (key->GetName() != "key" || !value)
            break;
        const wxString name = key->GetNodeContent();
        if (name == "Label" && value->GetName() == "string")
            agent.label = value->GetNodeContent();
        else if (name == "RunAtLoad")
            agent.runAtLoad = value->GetName() == "true";
        else if (name == "ProgramArguments" && value->GetName() == "array")
        {
            haveArguments = true;
            for (wxXmlNode* item = NextElement(value->GetChildren()); item;
                 item = NextElement(item->GetNext()))
            {
                // A non-string item fails the whole list: leaving it out would shift the arguments
                // after it.
                if (item->GetName() != "string")
                {
                    error = "ProgramArguments holds something other than strings";
                    return false;
                }
                agent.arguments.push_back(item->GetNodeContent());
            }
        }
        key = NextElement(value->GetNext());
    }
    if (agent.label.empty() || !haveArguments || agent.arguments.empty())
    {
        error = "the property list has no Label or no ProgramArguments";
        return false;
    }
    return true;
}

// Characters that force an Exec argument into double quotes. The percent sign is not among them,
// because DesktopExecValue doubles it instead.
bool IsReservedInExec(wxUniChar c)
{
    static const wxString reserved = " \t\n\"'\\><~|&;$*?#()`";
    return reserved.Find(c) != wxNOT_FOUND;
}

// The string escapes of a desktop-entry value (applied after the Exec quoting).
wxString EscapeEntryValue(const wxString& text)
{
    wxString out;
    for (wxUniChar c : text)
    {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// With allowLineBreaks, newline, tab and carriage return pass, since EscapeEntryValue has an
// escape for each of them; the other control characters have none.
bool HasControlCharacter(const wxString& text, bool allowLineBreaks)
{
    for (wxUniChar c : text)
    {
        const wxUint32 code = c.GetValue();
        if (allowLineBreaks && (code == '\n' || code == '\t' || code == '\r'))
            continue;
        if (code < 0x20 || code == 0x7f)
            return true;
    }
    return false;
}

// Makes every missing level of folder (an absolute path), outermost first.
bool MakeFolders(const wxString& folder, wxArrayString& created, wxString& error)
{
    const wxFileName target = wxFileName::DirName(folder);
    wxFileName level = wxFileName::DirName("/");
    for (const wxString& dir : target.GetDirs())
    {
        level.AppendDir(dir);
        const wxString path = level.GetPath();
        if (wxFileName::DirExists(path))
            continue;
        // mkdir makes one level at a time, so the parent must exist by now. Mode 0700 keeps a new
        // folder to its owner.
        if (mkdir(path.fn_str(), 0700) != 0)
        {
            error = "cannot make the folder " + path;
            return false;
        }
        // Only folders made here are recorded, even when a later level fails, so an undo leaves
        // those that were there before.
        created.push_back(path);
    }
    return true;
}

} // namespace

// The label becomes a single file name, so a slash or a dot name, which would lead to another
// folder, gives an empty path.
wxString AutostartEntryPath(const wxString& label)
{
    if (label.empty() || label.Contains("/") || label == "." || label == ".." ||
        HasControlCharacter(label, false))
        return wxString();
    return GetUserConfigDir() + "/autostart/" + label + ".desktop";
}

bool DesktopExecValue(const std::vector<wxString>& argv, wxString& value)
{
    value.clear();
    for (const wxString& argument : argv)
    {
        if (HasControlCharacter(argument, true))
            return false;
        // An empty argument needs quotes too, or it would vanish from the command line.
        bool quote = argument.empty();
        for (wxUniChar c : argument)
            quote = quote || IsReservedInExec(c);
        wxString word;
        if (quote)
        {
            word = "\"";
            for (wxUniChar c : argument)
            {
                if (c == '"' || c == '`' || c == '$' || c == '\\')
                    word += '\\';
                word += c;
            }
            word += "\"";
        }
        else
            word = argument;
        // A lone percent sign starts a field code in Exec, so "50%" is written as "50%%".
        word.Replace("%", "%%");
        if (!value.empty())
            value += ' ';
        value += word;
    }
    // The string escapes come last because a reader undoes them first. An argument a\b is quoted
    // as "a\\b" and ends up in the file as "a\\\\b".
    value = EscapeEntryValue(value);
    return !argv.empty();
}

LaunchAgentLoad LoadLaunchAgent(const wxString& plistPath)
{
    LaunchAgentLoad result;
    AgentDefinition agent;
    if (!ReadAgent(plistPath, agent, result.error))
        return result;

    const wxString entry = AutostartEntryPath(agent.label);
    wxString exec;
    // These checks come before anything touches the disk, so an unusable agent leaves no folder or
    // entry behind.
    if (entry.empty() || !agent.arguments[0].StartsWith("/") || !DesktopExecValue(agent.arguments, exec))
    {
        result.error = "the agent's label or program arguments cannot be used: " + agent.label;
        return result;
    }
    if (!MakeFolders(wxFileName(entry).GetPath(), result.createdFolders, result.error))
        return result;

    const wxString text = "[Desktop Entry]\nType=Application\nName=" + EscapeEntryValue(agent.label) +
                          "\nExec=" + exec + "\nX-GNOME-Autostart-enabled=true\n";
    const wxScopedCharBuffer bytes = text.utf8_str();
    if (!ReplaceFileAtomically(entry, bytes.data(), bytes.length(), 0644, &result.error))
        return result;
    // Set before the program is started, so a caller that gets ok false from a failed start still
    // learns which entry was written.
    result.autostartEntry = entry;

    if (agent.runAtLoad && !StartDetached(agent.arguments, &result.error))
        return result;
    result.ok = true;
    return result;
}

} // namespace platform
