/*
 * Keeps a configuration as an XML tree in memory and saves it as a whole. Init loads the local
 * file or else the global one, and DoSetPath then walks from the root to the current group, on
 * whose children the lookups, changes and enumerations work. m_pCurrentGroup points into m_doc and
 * m_strPath spells out the same place, so the two must change together, and the pointer must go
 * when the document goes. Changes to entries set m_isDirty, without which Flush writes nothing.
 */
#include "config/wxXmlFileConfig.h"

#include "log/LogHelper.h"
#include "platform/FileModes.h"
#include "platform/XmlFileSave.h"
#include "platform/PlistDict.h"

#include <wx/base64.h>
#include <wx/filename.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>
#include <wx/xml/xml.h>


wxIMPLEMENT_ABSTRACT_CLASS(wxXmlFileConfig, wxConfigBase);

namespace {

const char* const kModule = "XMLCONFIG";
const char* const kPrefix = ".\\";

// The text is passed as an argument and not as the format, so a '%' inside a key or value is not
// read as a conversion.
void LogLine(unsigned long level, const wxString& text)
{
    LogFuncSimple().LogSimple(kModule, level, "%s", text);
}

// Only the first child decides, so code that gives an element a value must put the text in front.
// An element with neither children nor attributes is a group, which is why a new group needs no
// content.
bool IsEntryNode(const wxXmlNode* node)
{
    const wxXmlNode* first = node->GetChildren();
    if (first)
        return first->GetType() == wxXML_TEXT_NODE;
    return node->GetAttributes() != nullptr;
}

bool IsGroupNode(const wxXmlNode* node)
{
    return !IsEntryNode(node);
}

// Only the first text or CDATA child counts. An entry made of attributes alone has none and reads
// as an empty string.
wxString EntryValue(const wxXmlNode* entry)
{
    for (const wxXmlNode* child = entry->GetChildren(); child; child = child->GetNext())
        if (child->GetType() == wxXML_TEXT_NODE || child->GetType() == wxXML_CDATA_SECTION_NODE)
            return child->GetContent();
    return wxString();
}

// The recursion enters groups but not entries. If a group holds only group a, and a holds only
// group b, a recursive group count gives 2 and a plain one gives 1.
template <typename Pred>
size_t CountChildren(const wxXmlNode* group, Pred pred, bool recursive)
{
    size_t count = 0;
    for (const wxXmlNode* child = group->GetChildren(); child; child = child->GetNext())
    {
        if (pred(child))
            ++count;
        if (recursive && IsGroupNode(child))
            count += CountChildren(child, pred, true);
    }
    return count;
}

// The n-th child (from 0) that the predicate accepts.
template <typename Pred>
const wxXmlNode* NthChild(const wxXmlNode* group, Pred pred, long n)
{
    long seen = 0;
    // The counter moves only for accepted children, because && skips it for the others. For n = 1
    // the first match compares 0 and goes by, and the second compares 1 and is returned.
    for (const wxXmlNode* child = group->GetChildren(); child; child = child->GetNext())
        if (pred(child) && seen++ == n)
            return child;
    return nullptr;
}

// Enumeration step: the name of the index-th child the predicate accepts, the index
// moved past it; false once the index reaches the count.
template <typename Pred>
bool NextName(const wxXmlNode* group, Pred pred, size_t count, wxString& name, long& index)
{
    // The index is a position and not a link to a node. Removing the child just returned moves the
    // later ones down, so the next step would pass one over.
    if (index < 0 || static_cast<size_t>(index) >= count)
        return false;
    const wxXmlNode* child = NthChild(group, pred, index);
    if (!child)
        return false;
    name = child->GetName();
    ++index;
    return true;
}

// The first child of that kind with exactly that name.
template <typename Pred>
wxXmlNode* FindChild(wxXmlNode* group, Pred pred, const wxString& name)
{
    for (wxXmlNode* child = group->GetChildren(); child; child = child->GetNext())
        if (pred(child) && child->GetName() == name)
            return child;
    return nullptr;
}

// Text has to be in front for its parent to count as an entry. For groups and entries it means
// that the newest one is enumerated first.
void InsertFirst(wxXmlNode* parent, wxXmlNode* child)
{
    if (parent->GetChildren())
        parent->InsertChild(child, parent->GetChildren());
    else
        parent->AddChild(child);
}

// Only files named by an absolute path are used: a relative name would make the
// working folder a configuration look-up place.
bool IsUsableFile(const wxString& name)
{
    return !name.empty() && wxFileName(name).IsAbsolute() && wxFileName::FileExists(name);
}

} // namespace

wxXmlFileConfig::wxXmlFileConfig(const wxString& appName, const wxString& vendorName,
                                 const wxString& localFilename, const wxString& globalFilename,
                                 long style, const wxMBConv& /* conv */)
    : wxConfigBase(appName, vendorName, localFilename, globalFilename, style),
      m_pCurrentGroup(nullptr), m_strLocalFile(localFilename), m_strGlobalFile(globalFilename),
      m_isValid(true), m_isDirty(false)
{
    // Downloaded files must not pull the environment into their values.
    SetExpandEnvVars(false);

    // The style only fills in names the caller left empty. A name that is present then turns its
    // own flag on, so the stored style agrees with the files held here.
    if (m_strLocalFile.empty() && (style & wxCONFIG_USE_LOCAL_FILE))
        m_strLocalFile = GetLocalFileName(GetAppName());
    if (m_strGlobalFile.empty() && (style & wxCONFIG_USE_GLOBAL_FILE))
        m_strGlobalFile = GetGlobalFileName(GetAppName());
    if (!m_strLocalFile.empty())
        style |= wxCONFIG_USE_LOCAL_FILE;
    if (!m_strGlobalFile.empty())
        style |= wxCONFIG_USE_GLOBAL_FILE;
    SetStyle(style);

    if (!(style & wxCONFIG_USE_RELATIVE_PATH))
    {
        for (wxString* name : {&m_strLocalFile, &m_strGlobalFile})
            if (!name->empty() && !wxFileName(*name).IsAbsolute())
                name->Prepend(kPrefix);
    }
    Init();
}

wxXmlFileConfig::~wxXmlFileConfig()
{
    // Last chance to save pending changes; a failure here can only be logged.
    Flush();
}

wxString wxXmlFileConfig::GetLocalFileName(const wxString& appName)
{
    // For the user id u1, "app" gives ".\app.u1.config", while a name that has a dot already, such
    // as "app.xml", gives ".\app.xml".
    wxString name = kPrefix + appName;
    if (!appName.Contains("."))
        name << "." << wxGetUserId() << ".config";
    return name;
}

wxString wxXmlFileConfig::GetGlobalFileName(const wxString& appName)
{
    wxString name = kPrefix + appName;
    if (!appName.Contains("."))
        name << ".config";
    return name;
}

// The two files are not merged: a usable local file hides the global one completely. With neither,
// the store starts as a bare root element in memory. The old current group pointed into the old
// document, so it is cleared before anything can use it.
void wxXmlFileConfig::Init()
{
    m_doc.reset();
    m_doc.reset(new wxXmlDocument());
    m_pCurrentGroup = nullptr;
    m_strPath.clear();

    wxString file;
    if (IsUsableFile(m_strLocalFile))
        file = m_strLocalFile;
    else if (IsUsableFile(m_strGlobalFile))
        file = m_strGlobalFile;

    if (!file.empty())
    {
        // Load drops whitespace-only text by default. If it were kept, the indentation before a
        // group's first child would make that group look like an entry.
        m_doc->Load(file, "UTF-8");
        // A new document has no root until a load succeeds, so a missing root means failure. The
        // current group then stays null, and lookups find nothing.
        if (!m_doc->GetRoot())
        {
            m_isValid = false;
            LogLine(wxLOG_Error, wxString::Format("Can't open user configuration file '%s'.", file));
        }
    }
    else
        m_doc->SetRoot(new wxXmlNode(wxXML_ELEMENT_NODE, "config"));

    if (m_isValid)
        m_pCurrentGroup = m_doc->GetRoot();
}

void wxXmlFileConfig::SetRootPath()
{
    m_strPath.clear();
    m_pCurrentGroup = m_doc ? m_doc->GetRoot() : nullptr;
}

void wxXmlFileConfig::SetPath(const wxString& strPath)
{
    // Missing groups are made on the way. That alone does not set m_isDirty, so they are saved
    // only along with another change.
    DoSetPath(strPath, true);
}

const wxString& wxXmlFileConfig::GetPath() const
{
    return m_strPath;
}

// Resolves the path to a plain list of names first and only then walks the tree. From "/a/b", the
// path "../c" cuts the current path to a, adds c and ends at "/a/c". A path that starts with "/"
// ignores the current one, and a ".." at the root is dropped.
bool wxXmlFileConfig::DoSetPath(const wxString& strPath, bool createMissingComponents)
{
    if (strPath.empty())
    {
        SetRootPath();
        return true;
    }

    wxArrayString given = wxStringTokenize(strPath, "/", wxTOKEN_RET_EMPTY_ALL);
    wxArrayString combined;
    if (!strPath.StartsWith("/"))
    {
        combined = wxStringTokenize(m_strPath, "/", wxTOKEN_STRTOK);
        if (strPath.StartsWith(".."))
        {
            // Each ".." takes one level off the current path; the rest is kept.
            wxArrayString rest;
            for (const wxString& part : given)
            {
                if (part == "..")
                {
                    if (!combined.empty())
                        combined.pop_back();
                }
                else
                    rest.push_back(part);
            }
            given = rest;
        }
    }
    for (const wxString& part : given)
        combined.push_back(part);

    wxArrayString components;
    for (const wxString& part : combined)
    {
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
        {
            if (!components.empty())
                components.pop_back();
            continue;
        }
        components.push_back(part);
    }

    // Without a tree only the root can be reached, so any path that still has components fails.
    if (!m_doc || !m_doc->GetRoot())
        return components.empty();
    // A walk that fails leaves the current group as it was, matching the current path.
    wxXmlNode* const previous = m_pCurrentGroup;
    m_pCurrentGroup = m_doc->GetRoot();
    for (const wxString& component : components)
    {
        wxXmlNode* next = FindSubgroup(component);
        if (!next && createMissingComponents)
            next = AddSubgroup(component);
        if (!next)
        {
            m_pCurrentGroup = previous;
            return false;
        }
        m_pCurrentGroup = next;
    }

    // The path is rebuilt from the cleaned names, so it has no trailing slash or dots, and the
    // root is the empty string. DeleteEntry relies on this form when it splits off the last name.
    m_strPath.clear();
    for (const wxString& component : components)
        m_strPath << "/" << component;
    return true;
}

bool wxXmlFileConfig::CheckCurrentGroup() const
{
    if (!m_pCurrentGroup)
    {
        LogLine(wxLOG_Error, "Current group cannot be NULL");
        return false;
    }
    // Subgroups are found through IsGroupNode, but the root is taken without that test. A root
    // that starts with text, or has only attributes, is caught here.
    if (!IsGroupNode(m_pCurrentGroup))
    {
        LogLine(wxLOG_Error, "Current group seems not to be group type");
        return false;
    }
    return true;
}

bool wxXmlFileConfig::GetFirstGroup(wxString& str, long& lIndex) const
{
    lIndex = 0;
    return GetNextGroup(str, lIndex);
}

bool wxXmlFileConfig::GetNextGroup(wxString& str, long& lIndex) const
{
    // With no current group the count is 0, so NextName returns before it touches the null
    // pointer.
    return NextName(m_pCurrentGroup, IsGroupNode, GetNumberOfGroups(false), str, lIndex);
}

bool wxXmlFileConfig::GetFirstEntry(wxString& str, long& lIndex) const
{
    lIndex = 0;
    return GetNextEntry(str, lIndex);
}

bool wxXmlFileConfig::GetNextEntry(wxString& str, long& lIndex) const
{
    return NextName(m_pCurrentGroup, IsEntryNode, GetNumberOfEntries(false), str, lIndex);
}

size_t wxXmlFileConfig::GetNumberOfEntries(bool bRecursive) const
{
    if (!CheckCurrentGroup())
        return 0;
    return CountChildren(m_pCurrentGroup, IsEntryNode, bRecursive);
}

size_t wxXmlFileConfig::GetNumberOfGroups(bool bRecursive) const
{
    if (!CheckCurrentGroup())
        return 0;
    return CountChildren(m_pCurrentGroup, IsGroupNode, bRecursive);
}

// Looks by really moving there and back, which is why constness is cast away. The current group
// and path change for a moment, so another thread must not use the object meanwhile. The old path
// is absolute, so it restores the place from anywhere.
bool wxXmlFileConfig::HasGroup(const wxString& strName) const
{
    if (strName.empty())
        return false;
    wxXmlFileConfig* self = const_cast<wxXmlFileConfig*>(this);
    const wxString oldPath = m_strPath;
    const bool found = self->DoSetPath(strName, false);
    self->SetPath(oldPath);
    return found;
}

bool wxXmlFileConfig::HasEntry(const wxString& strName) const
{
    wxXmlFileConfig* self = const_cast<wxXmlFileConfig*>(this);
    wxString name;
    // "a/x" gives the group "a" and the name "x". For "/x" the part before the slash is empty, so
    // the root has to be put in by hand, or the search would stay in the current group.
    wxString path = strName.BeforeLast('/', &name);
    if (path.empty() && strName.StartsWith("/"))
        path = "/";
    if (path.empty())
        return FindEntry(name) != nullptr;

    // A missing group is not made just for asking.
    const wxString oldPath = m_strPath.empty() ? wxString("/") : m_strPath;
    if (!self->DoSetPath(path, false))
        return false;
    const bool found = FindEntry(name) != nullptr;
    self->SetPath(oldPath);
    return found;
}

wxXmlNode* wxXmlFileConfig::FindEntry(const wxString& name) const
{
    return CheckCurrentGroup() ? FindChild(m_pCurrentGroup, IsEntryNode, name) : nullptr;
}

wxXmlNode* wxXmlFileConfig::FindSubgroup(const wxString& name) const
{
    return CheckCurrentGroup() ? FindChild(m_pCurrentGroup, IsGroupNode, name) : nullptr;
}

wxXmlNode* wxXmlFileConfig::AddEntry(const wxString& name)
{
    if (!CheckCurrentGroup())
        return nullptr;
    wxXmlNode* entry = new wxXmlNode(wxXML_ELEMENT_NODE, name);
    // The text child, though empty, is what makes the new element an entry; without it the element
    // would count as a group.
    entry->AddChild(new wxXmlNode(wxXML_TEXT_NODE, wxString(), wxString()));
    InsertFirst(m_pCurrentGroup, entry);
    return entry;
}

wxXmlNode* wxXmlFileConfig::AddSubgroup(const wxString& name)
{
    if (!CheckCurrentGroup())
        return nullptr;
    wxXmlNode* group = new wxXmlNode(wxXML_ELEMENT_NODE, name);
    InsertFirst(m_pCurrentGroup, group);
    return group;
}

bool wxXmlFileConfig::DoReadString(const wxString& key, wxString* pStr) const
{
    // The changer moves to the group named in the key and its destructor moves back, so it must
    // live until the entry has been read.
    wxConfigPathChanger path(this, key);
    const wxXmlNode* entry = FindEntry(path.Name());
    if (!entry)
        return false;
    *pStr = EntryValue(entry);
    return true;
}

bool wxXmlFileConfig::DoReadLong(const wxString& key, long* pl) const
{
    wxString text;
    if (!Read(key, &text))
        return false;
    // ToLong fails on trailing characters, so a line break or blanks after the number in the file
    // have to go first.
    text.Trim(true);
    return text.ToLong(pl, 10);
}

bool wxXmlFileConfig::DoReadBinary(const wxString& key, wxMemoryBuffer* buf) const
{
    if (!buf)
        return false;
    wxString text;
    if (!Read(key, &text))
        return false;
    // Strict decoding gives an empty buffer for a text that is not base64, and at
    // least one byte for any other non-empty text.
    *buf = wxBase64Decode(text, wxBase64DecodeMode_Strict);
    return buf->GetDataLen() > 0 || text.empty();
}

bool wxXmlFileConfig::DoWriteString(const wxString& key, const wxString& szValue)
{
    if (!m_doc || !m_doc->GetRoot())
        return false;
    wxConfigPathChanger path(this, key);
    const wxString name = path.Name();
    LogLine(wxLOG_Debug,
            wxString::Format("Writing String '%s' = '%s' to Group '%s'", name, szValue, m_strPath));

    // A key such as "a/" has no name after the slash. The path changer has already made the group,
    // so all that remains is to mark the change for saving.
    if (name.empty())
    {
        LogLine(wxLOG_Debug, wxString::Format("Creating group '%s'",
                                              m_pCurrentGroup ? m_pCurrentGroup->GetName() : ""));
    }
    else
    {
        if (name.StartsWith("!"))
        {
            LogLine(wxLOG_Error, wxString::Format("Config entry name cannot start with '%c'.", '!'));
            return false;
        }
        wxXmlNode* entry = FindEntry(name);
        if (!entry)
        {
            LogLine(wxLOG_Debug, wxString::Format("Adding Entry '%s'", name));
            entry = AddEntry(name);
            if (!entry)
                return false;
        }
        LogLine(wxLOG_Debug, wxString::Format("Setting value '%s'", szValue));
        wxXmlNode* text = entry->GetChildren();
        // An entry made only of attributes has no text child yet.
        if (!text || text->GetType() != wxXML_TEXT_NODE)
        {
            text = new wxXmlNode(wxXML_TEXT_NODE, wxString(), wxString());
            InsertFirst(entry, text);
        }
        text->SetContent(szValue);
    }
    m_isDirty = true;
    return true;
}

bool wxXmlFileConfig::DoWriteLong(const wxString& key, long lValue)
{
    return DoWriteString(key, wxString::Format("%ld", lValue));
}

bool wxXmlFileConfig::DoWriteBinary(const wxString& key, const wxMemoryBuffer& buf)
{
    // Base64 turns the bytes into plain characters, since XML text cannot hold every byte value,
    // zero among them.
    return DoWriteString(key, wxBase64Encode(buf));
}

bool wxXmlFileConfig::RenameEntry(const wxString& oldName, const wxString& newName)
{
    wxXmlNode* entry = FindEntry(oldName);
    if (!entry || FindEntry(newName))
        return false;
    // Copied before the deletion, which frees the node that holds it.
    const wxString value = EntryValue(entry);
    // Keep the group even if this was its only entry: the new entry goes in it.
    if (!DeleteEntry(oldName, false))
        return false;
    m_isDirty = true;
    // The entry is made anew, so it moves to the front of the group and carries over its value but
    // no attributes.
    wxXmlNode* added = AddEntry(newName);
    if (!added)
        return false;
    added->GetChildren()->SetContent(value);
    return true;
}

// Fails when the new name is taken, also when both names are equal. The renamed group is a child
// of the current one, so m_strPath stays right.
bool wxXmlFileConfig::RenameGroup(const wxString& oldName, const wxString& newName)
{
    wxXmlNode* group = FindSubgroup(oldName);
    if (!group || FindSubgroup(newName))
        return false;
    // Renamed in place, so the group keeps its entries and subgroups.
    group->SetName(newName);
    m_isDirty = true;
    return true;
}

bool wxXmlFileConfig::DeleteEntry(const wxString& key, bool bDeleteGroupIfEmpty)
{
    wxXmlNode* entry = FindEntry(key);
    if (entry)
    {
        m_pCurrentGroup->RemoveChild(entry);
        // Taken out of the tree, the node is ours.
        std::unique_ptr<wxXmlNode> removed(entry);
        m_isDirty = true;
    }

    if (bDeleteGroupIfEmpty && m_pCurrentGroup && GetNumberOfGroups(false) == 0 &&
        GetNumberOfEntries(false) == 0)
    {
        // For "/a/b" the name is "b" and the parent "/a". For "/a" or the root the parent is empty
        // and the group stays. The move to the parent must come first: DeleteGroup searches the
        // current group, and the node it frees is the one m_pCurrentGroup pointed to. Afterwards
        // the parent is the current group.
        const wxString groupName = m_strPath.AfterLast('/');
        const wxString parent = m_strPath.BeforeLast('/');
        if (!parent.empty())
        {
            SetPath(parent);
            DeleteGroup(groupName);
        }
    }
    // The node is freed by now; the pointer only tells whether an entry was found.
    return entry != nullptr;
}

bool wxXmlFileConfig::DeleteGroup(const wxString& key)
{
    wxXmlNode* group = FindSubgroup(key);
    if (!group)
        return false;
    // RemoveChild only unlinks the node. Deleting it afterwards frees its whole subtree, so no
    // pointer into that subtree may be kept.
    m_pCurrentGroup->RemoveChild(group);
    std::unique_ptr<wxXmlNode> removed(group);
    m_isDirty = true;
    return true;
}

// The file has to go before Init runs, or Init would load it again. A usable global file is still
// read, so the store need not be empty afterwards. If the removal fails, the store is left without
// a document: reads find nothing and writes return false.
bool wxXmlFileConfig::DeleteAll()
{
    m_pCurrentGroup = nullptr;
    m_doc.reset();
    if (!m_strLocalFile.empty() && wxFileName::FileExists(m_strLocalFile) &&
        !wxRemoveFile(m_strLocalFile))
    {
        LogLine(wxLOG_Error,
                wxString::Format("can't delete user configuration file '%s'", m_strLocalFile));
        return false;
    }
    // Init only ever clears this flag, so an earlier failed load would otherwise keep the fresh
    // document from being used.
    m_isValid = true;
    m_isDirty = false;
    Init();
    return true;
}

// Having nothing to save, or no local name, counts as success. The whole document goes to the
// local file even when Init read it from the global one. After a failure m_isDirty stays set, so a
// later call tries again.
bool wxXmlFileConfig::Flush(bool /* bCurrentOnly */)
{
    if (!m_isDirty || m_strLocalFile.empty())
        return true;

    bool saved = false;
    if (m_doc && m_doc->GetRoot() && wxFileName(m_strLocalFile).IsAbsolute())
    {
        // Keep the mode of the file being replaced.
        const int mode = platform::PermissionsOr(m_strLocalFile, 0644);
        saved = platform::SaveXmlAtomically(*m_doc, 2, m_strLocalFile, mode);
    }
    if (!saved)
    {
        LogLine(wxLOG_Error, "can't save user configuration file.");
        return false;
    }
    m_isDirty = false;
    return true;
}
