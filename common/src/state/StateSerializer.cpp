/*
 * Keeps the run's saved states as one XML document in memory and writes the whole document out on
 * each save. m_xml owns the tree, while m_root and m_lastInserted only point into it and must
 * change whenever the document does. In a new document AddToXml has to run before
 * AddRootAttribute, since adding the first state is what creates the root. The read methods walk
 * the root's children and skip everything that is not a "state" element.
 */
#include "state/StateSerializer.h"

#include "log/LogHelper.h"
#include "state/StatePersister.h"
#include "platform/XmlFileSave.h"

#include <wx/xml/xml.h>

#include <memory>

namespace {
const int kIndentation = 4;
}

StateSerializer::StateSerializer(const wxString& rootName)
    : m_rootName(rootName), m_changed(false), m_xml(new wxXmlDocument()), m_root(nullptr),
      m_lastInserted(nullptr)
{
}

StateSerializer::~StateSerializer()
{
    // Without a path from an earlier load or save there is nowhere to write, and the document is
    // dropped.
    if (m_changed && !m_path.empty())
        Save(m_path);
}

// The saved properties hold the addresses a resumed run needs, credentials included:
// the file is the user's alone.
bool StateSerializer::Save(const wxString& path) const
{
    wxString error;
    const bool saved = platform::SaveXmlAtomically(*m_xml, kIndentation, path, 0600, &error);
    if (!saved)
        LogFuncSimple().LogSimple("Property", wxLOG_Error, "%s", error);
    return saved;
}

bool StateSerializer::DoLoadXml(const wxString& path)
{
    LogFuncTracer tracer("Property", wxLOG_Trace, "DoLoadXml");
    m_path = path;
    // Loaded into a document of its own, so that a file that fails to parse leaves the current
    // tree and its pointers as they were.
    wxSharedPtr<wxXmlDocument> document(new wxXmlDocument());
    if (!document->Load(path, "UTF-8", wxXMLDOC_KEEP_WHITESPACE_NODES))
        return false;
    m_changed = false;
    wxXmlNode* root = document->GetRoot();
    if (!root)
    {
        tracer.Log(wxLOG_Error, "Provided XML document doesnt contain root node: %s", path);
        return false;
    }
    // This releases the old document with its whole tree, so both raw pointers are set anew right
    // after it.
    m_xml = document;
    m_root = root;
    m_rootName = root->GetName();
    m_lastInserted = root->GetChildren();
    // Walks to the last child so that the next AddToXml appends behind the loaded states. A root
    // without children leaves the pointer null, which selects the first-state branch there.
    while (m_lastInserted && m_lastInserted->GetNext())
        m_lastInserted = m_lastInserted->GetNext();
    return true;
}

bool StateSerializer::DoSaveXml(const wxString& path)
{
    LogFuncTracer tracer("Property", wxLOG_Trace, "DoSaveXml");
    m_path = path;
    const bool changed = m_changed;
    m_changed = false;
    // Root attributes do not raise the flag; they reach the file along with the next added state.
    if (!changed)
        return true;
    return Save(path);
}

bool StateSerializer::AddToXml(StatePersister& persister)
{
    LogFuncTracer tracer("Property", wxLOG_Trace, "AddToXml");
    // The element has left the persister for good: if a later check returns early, this pointer
    // deletes it.
    std::unique_ptr<wxXmlNode> owned(persister.DetachNode());
    wxXmlNode* node = owned.get();
    if (!node)
    {
        tracer.Log(wxLOG_Error, "DetachNode returned empty state node");
        return false;
    }
    if (!m_root)
    {
        m_root = new wxXmlNode(wxXML_ELEMENT_NODE, m_rootName);
        // The document owns the root from here on and deletes it together with the states below
        // it.
        m_xml->SetRoot(m_root);
    }

    bool inserted = false;
    if (m_lastInserted)
    {
        tracer.Log(wxLOG_Info, "inserting next state");
        inserted = m_root->InsertChildAfter(node, m_lastInserted);
    }
    else
    {
        tracer.Log(wxLOG_Info, "inserting first state");
        if (m_root->GetChildren())
            inserted = m_root->InsertChild(node, m_root->GetChildren());
        else
        {
            m_root->AddChild(node);
            inserted = true;
        }
    }
    if (!inserted)
    {
        tracer.Log(wxLOG_Error, "Couldnt insert new child to the xml");
        return false;
    }
    // The tree holds it now.
    owned.release();
    // Moving this pointer on keeps save order: states 1, 2 and 3 are each inserted behind the one
    // before.
    m_lastInserted = node;
    m_changed = true;
    return true;
}

void StateSerializer::AddRootAttribute(const wxString& name, const wxString& value)
{
    LogFuncTracer tracer("Property", wxLOG_Trace, "AddRootAttribute");
    if (name.empty())
        return;
    if (!m_root)
    {
        tracer.Log(wxLOG_Error, "xml node not initialized yet");
        return;
    }
    // AddAttribute on a node appends without looking for the name, so an existing attribute is
    // changed in place. Otherwise a value that is rewritten after each step, such as NextState,
    // would pile up as duplicates.
    for (wxXmlAttribute* attribute = m_root->GetAttributes(); attribute;
         attribute = attribute->GetNext())
    {
        if (attribute->GetName() == name)
        {
            attribute->SetValue(value);
            return;
        }
    }
    m_root->AddAttribute(name, value);
}

wxString StateSerializer::GetRootAttribute(const wxString& name) const
{
    wxString value;
    // A missing attribute and one with empty text both come back as an empty string; a caller that
    // parses numbers sees a failed conversion either way.
    if (m_root && m_root->GetAttribute(name, &value))
        return value;
    LogFuncSimple().LogSimple("Property", wxLOG_Warning, "attribute name not found in the root :%s",
                              name);
    return wxString();
}

StatePersister* StateSerializer::GetStatePersister(int stateId) const
{
    LogFuncTracer tracer("Property", wxLOG_Trace, "GetStatePersister");
    if (!m_xml)
    {
        tracer.Log(wxLOG_Error, "m_xml not initialized");
        return nullptr;
    }
    if (!m_root)
        return nullptr;

    const wxXmlNode* found = nullptr;
    for (const wxXmlNode* child = m_root->GetChildren(); child && !found; child = child->GetNext())
    {
        if (child->GetType() != wxXML_ELEMENT_NODE || child->GetName() != "state")
            continue;
        long id = 0;
        wxString text;
        // An id that is missing or not a number rules the element out instead of ending the
        // search.
        if (child->GetAttribute("id", &text) && text.ToLong(&id, 10) && id == stateId)
            found = child;
    }
    if (!found)
        return nullptr;
    tracer.Log(wxLOG_Trace, "Found given state id: %d", stateId);

    // Held by a smart pointer until the element has been read, so a failed ExtractNode leaks
    // nothing.
    std::unique_ptr<StatePersister> persister(new StatePersister());
    if (!persister->ExtractNode(found))
        return nullptr;
    tracer.Log(wxLOG_Info, "ExtractNode returned OK");
    return persister.release();
}

wxVector<int> StateSerializer::GetStateIds(int status) const
{
    wxVector<int> ids;
    if (!m_root)
        return ids;
    for (const wxXmlNode* child = m_root->GetChildren(); child; child = child->GetNext())
    {
        if (child->GetType() != wxXML_ELEMENT_NODE || child->GetName() != "state")
            continue;
        long id = 0;
        long saved = 0;
        wxString idText;
        wxString statusText;
        // Both numbers must parse before the status is compared. Repeats are kept: state 3 saved
        // twice with the wanted status gives 3 twice.
        if (child->GetAttribute("id", &idText) && idText.ToLong(&id, 10) &&
            child->GetAttribute("status", &statusText) && statusText.ToLong(&saved, 10) &&
            saved == status)
            ids.push_back(static_cast<int>(id));
    }
    return ids;
}
