#pragma once

#include "state/PropertyList.h"

#include <wx/sharedptr.h>
#include <wx/string.h>

#include <memory>

class wxXmlNode;

// One saved state of the run-state file: a property list and its "state" element.
// The persister owns the element until the serializer takes it.
class StatePersister
{
public:
    StatePersister();
    ~StatePersister();

    StatePersister(const StatePersister&) = delete;
    StatePersister& operator=(const StatePersister&) = delete;

    // Builds (or extends) the "state" element from the list; false for an empty list.
    bool AddPropertiesList(const wxSharedPtr<PropertyList>& list);
    bool AddStateAttribute(const wxString& name, const wxString& value);
    bool SetStateStatusAttributes(int stateId, int status);

    // Reads a "state" element of a loaded file: the list from its "object" and
    // "prop" children, and a copy of the element itself.
    bool ExtractNode(const wxXmlNode* node);
    bool InitListFromXml(const wxXmlNode* node);

    // The list, which the persister then no longer holds.
    wxSharedPtr<PropertyList> DetachPropertyList();
    // The element, which the caller then owns; null when there is none.
    wxXmlNode* DetachNode();

private:
    wxSharedPtr<PropertyList> m_list;
    std::unique_ptr<wxXmlNode> m_node;
};
