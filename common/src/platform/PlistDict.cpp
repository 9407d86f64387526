/*
 * Edits a property list directly on its parsed XML tree, where keys and values are sibling
 * elements of one dict and belong together only by standing next to each other. Lookup, change and
 * removal all rely on FindKey and ValueOf for what counts as a pair. Changes stay in memory until
 * SaveAtomically writes the document. m_doc owns the tree and m_dict points into it, so the two
 * have to be replaced together.
 */
#include "platform/PlistDict.h"

#include "platform/XmlFileSave.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/xml/xml.h>

namespace platform {
namespace {

// Returns the node itself when it is already an element, so a caller that wants to advance passes
// GetNext(). Comments and text between elements are stepped over; null gives null.
wxXmlNode* NextElement(wxXmlNode* node)
{
    while (node && node->GetType() != wxXML_ELEMENT_NODE)
        node = node->GetNext();
    return node;
}

wxXmlNode* FirstChildElement(const wxXmlNode* node)
{
    return node ? NextElement(node->GetChildren()) : nullptr;
}

// The element after a key, unless that is the next key.
wxXmlNode* ValueOf(const wxXmlNode* keyNode)
{
    wxXmlNode* value = NextElement(keyNode->GetNext());
    return value && value->GetName() != "key" ? value : nullptr;
}

} // namespace

PlistDict::PlistDict() : m_dict(nullptr)
{
    Reset();
}

PlistDict::~PlistDict() = default;

void PlistDict::Reset()
{
    // This frees the previous tree, including the node m_dict still points to, so m_dict must be
    // set again before anything reads it.
    m_doc.reset(new wxXmlDocument());
    wxXmlNode* root = new wxXmlNode(wxXML_ELEMENT_NODE, "plist");
    root->AddAttribute("version", "1.0");
    m_dict = new wxXmlNode(root, wxXML_ELEMENT_NODE, "dict");
    m_doc->SetRoot(root);
}

PlistDict::LoadResult PlistDict::Load(const wxString& path)
{
    Reset();
    // Something that exists but is not a file, such as a folder, is Invalid rather than Missing,
    // so a caller does not take it for an empty dictionary.
    if (!wxFileName::FileExists(path))
        return wxFileName::Exists(path) ? LoadResult::Invalid : LoadResult::Missing;

    std::unique_ptr<wxXmlDocument> doc(new wxXmlDocument());
    {
        wxLogNull quiet; // a broken file is reported by the result
        if (!doc->Load(path, "UTF-8"))
            return LoadResult::Invalid;
    }
    wxXmlNode* root = doc->GetRoot();
    wxXmlNode* dict = FirstChildElement(root);
    if (!root || root->GetName() != "plist" || !dict || dict->GetName() != "dict")
        return LoadResult::Invalid;
    // Moving the pointer does not move the nodes, so dict stays valid under its new owner. Until
    // here the object holds the empty tree from Reset.
    m_doc = std::move(doc);
    m_dict = dict;
    return LoadResult::Loaded;
}

wxXmlNode* PlistDict::FindKey(const wxString& key) const
{
    for (wxXmlNode* node = FirstChildElement(m_dict); node; node = NextElement(node->GetNext()))
    {
        if (node->GetName() != "key")
            continue;
        // A key with no value before the next key is absent.
        wxXmlNode* value = ValueOf(node);
        if (value && node->GetNodeContent() == key)
            return node;
        // Skip the key's value so a string value equal to a key name is not taken.
        if (value)
            node = value;
    }
    return nullptr;
}

void PlistDict::DropKeysWithoutValue(const wxString& key)
{
    wxXmlNode* node = FirstChildElement(m_dict);
    while (node)
    {
        // Fetched first because node may be deleted below.
        wxXmlNode* next = NextElement(node->GetNext());
        if (node->GetName() == "key")
        {
            if (!ValueOf(node) && node->GetNodeContent() == key)
            {
                // RemoveChild only unlinks the node; the delete frees it.
                m_dict->RemoveChild(node);
                delete node;
            }
            else if (next && next->GetName() != "key")
                next = NextElement(next->GetNext());
        }
        node = next;
    }
}

PlistDict::Value PlistDict::Get(const wxString& key) const
{
    Value value;
    wxXmlNode* keyNode = FindKey(key);
    wxXmlNode* node = keyNode ? ValueOf(keyNode) : nullptr;
    if (!node)
        return value;
    const wxString name = node->GetName();
    if (name == "string")
        value.kind = Kind::String;
    else if (name == "integer")
        value.kind = Kind::Integer;
    else if (name == "real")
        value.kind = Kind::Real;
    else
        value.kind = Kind::Other;
    // A string or number that holds elements is not one.
    if (FirstChildElement(node))
        value.kind = Kind::Other;
    // For Other the text stays empty, so <true/> yields a kind and no content. The text of a
    // number is passed on without checking its digits.
    if (value.kind != Kind::Other)
        value.text = node->GetNodeContent();
    return value;
}

void PlistDict::SetValueNode(const wxString& key, const wxString& element, const wxString& text)
{
    wxXmlNode* valueNode = new wxXmlNode(wxXML_ELEMENT_NODE, element);
    // An empty text gives an element without children, which Get still reports as a String with
    // empty text.
    if (!text.empty())
        valueNode->AddChild(new wxXmlNode(wxXML_TEXT_NODE, wxString(), text));

    DropKeysWithoutValue(key); // each key is written once
    wxXmlNode* keyNode = FindKey(key);
    if (!keyNode)
    {
        keyNode = new wxXmlNode(wxXML_ELEMENT_NODE, "key");
        keyNode->AddChild(new wxXmlNode(wxXML_TEXT_NODE, wxString(), key));
        m_dict->AddChild(keyNode);
        m_dict->AddChild(valueNode);
        return;
    }
    // Has to be looked up before the insertion, after which ValueOf(keyNode) would return the new
    // node. It is not null, since FindKey only returns keys that have a value.
    wxXmlNode* old = ValueOf(keyNode);
    m_dict->InsertChildAfter(valueNode, keyNode);
    m_dict->RemoveChild(old);
    delete old;
}

void PlistDict::SetString(const wxString& key, const wxString& text)
{
    SetValueNode(key, "string", text);
}

void PlistDict::SetInteger(const wxString& key, long long number)
{
    SetValueNode(key, "integer", wxString::Format("%lld", number));
}

bool PlistDict::Remove(const wxString& key)
{
    DropKeysWithoutValue(key);
    wxXmlNode* keyNode = FindKey(key);
    if (!keyNode)
        return false;
    // Taken while the key is still linked, because the value can only be reached through its key.
    wxXmlNode* value = ValueOf(keyNode);
    m_dict->RemoveChild(keyNode);
    delete keyNode;
    m_dict->RemoveChild(value);
    delete value;
    return true;
}

bool PlistDict::SaveAtomically(const wxString& path, int mode) const
{
    return SaveXmlAtomically(*m_doc, 1, path, mode);
}

} // namespace platform
