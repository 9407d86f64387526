#pragma once

#include <wx/sharedptr.h>
#include <wx/string.h>
#include <wx/vector.h>

class StatePersister;
class wxXmlDocument;
class wxXmlNode;

// The XML document of the run-state file: a root element holding one "state" element
// per save, in save order.
class StateSerializer
{
public:
    explicit StateSerializer(const wxString& rootName);
    // Saves the document when it holds changes that were never saved.
    ~StateSerializer();

    StateSerializer(const StateSerializer&) = delete;
    StateSerializer& operator=(const StateSerializer&) = delete;

    bool DoLoadXml(const wxString& path);
    // Writes only when a state was added since the last save; the file is replaced
    // as a whole, so a failed write leaves the previous file intact.
    bool DoSaveXml(const wxString& path);
    // Takes the persister's element and inserts it after the last inserted one.
    bool AddToXml(StatePersister& persister);
    void AddRootAttribute(const wxString& name, const wxString& value);
    wxString GetRootAttribute(const wxString& name) const;
    // A new persister (owned by the caller) for the first state with that id, or null.
    StatePersister* GetStatePersister(int stateId) const;
    // The ids of the saved states that reported this status, in save order.
    wxVector<int> GetStateIds(int status) const;

    const wxString& GetRootName() const { return m_rootName; }

private:
    bool Save(const wxString& path) const;

    wxString m_path;
    wxString m_rootName;
    bool m_changed;
    wxSharedPtr<wxXmlDocument> m_xml;
    wxXmlNode* m_root;
    wxXmlNode* m_lastInserted;
};
