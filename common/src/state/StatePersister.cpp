/*
 * Turns a property list into the XML "state" element of one saved step, and back again. When
 * saving, AddPropertiesList must come first because it creates the element;
 * SetStateStatusAttributes then marks it and DetachNode hands it over. When loading, ExtractNode
 * rebuilds the list from an element, and DetachPropertyList gives it away. Both directions fill
 * m_list and m_node, and each detach call empties one of them.
 */
#include "state/StatePersister.h"

#include "log/LogHelper.h"

#include <wx/xml/xml.h>

StatePersister::StatePersister() = default;

StatePersister::~StatePersister() = default;

bool StatePersister::AddPropertiesList(const wxSharedPtr<PropertyList>& list)
{
    // Refusing here leaves m_node as it was. On a new persister that means no element, so
    // AddStateAttribute then fails and DetachNode returns null.
    if (!list || list->IsEmpty())
    {
        LogFuncSimple().LogSimple("Property", wxLOG_Warning,
                                  "AddPropertiesList:: list is empty ... skipping creating new node");
        return false;
    }
    // A second call adds its props to the same element, while the "object" child keeps the class
    // and id of the first list.
    if (!m_node)
    {
        m_node.reset(new wxXmlNode(wxXML_ELEMENT_NODE, "state"));
        wxXmlNode* object = new wxXmlNode(wxXML_ELEMENT_NODE, "object");
        object->AddAttribute("class", list->GetClassName());
        object->AddAttribute("uniqId", wxString::Format("%ld", list->GetUniqId()));
        m_node->AddChild(object);
    }
    const wxVector<StateProperty>& properties = list->GetProperties();
    for (size_t i = 0; i < properties.size(); ++i)
    {
        wxXmlNode* prop = new wxXmlNode(wxXML_ELEMENT_NODE, "prop");
        prop->AddAttribute("name", properties[i].GetName());
        prop->AddAttribute("type", properties[i].GetTypeName());
        // The value is a text child rather than an attribute; ExtractNode reads it back as the
        // first child of the prop.
        prop->AddChild(new wxXmlNode(wxXML_TEXT_NODE, wxString(), properties[i].GetValue()));
        m_node->AddChild(prop);
    }
    // A copy, so that later changes to the engine's list do not alter this state.
    m_list.reset(new PropertyList(*list));
    return true;
}

bool StatePersister::AddStateAttribute(const wxString& name, const wxString& value)
{
    LogFuncTracer tracer("Property", wxLOG_Trace, "AddStateAttribute");
    if (name.empty())
        return false;
    if (!m_node)
    {
        tracer.Log(wxLOG_Error, "xml node not initialized yet");
        return false;
    }
    // An existing attribute is never replaced, so a second SetStateStatusAttributes on the same
    // element fails at "id".
    if (m_node->HasAttribute(name))
    {
        tracer.Log(wxLOG_Warning, "Attribute already exists '%s'", name);
        return false;
    }
    m_node->AddAttribute(name, value);
    return true;
}

bool StatePersister::SetStateStatusAttributes(int stateId, int status)
{
    // StateSerializer looks states up by these two attributes: state 3 with status 1 is written as
    // id="3" status="1".
    if (!AddStateAttribute("id", wxString::Format("%d", stateId)))
    {
        LogFuncSimple().LogSimple("Property", wxLOG_Error,
                                  "SetStateStatusAttributes:: cant add state 'id' attribute");
        return false;
    }
    if (!AddStateAttribute("status", wxString::Format("%d", status)))
    {
        LogFuncSimple().LogSimple("Property", wxLOG_Error,
                                  "SetStateStatusAttributes:: cant add state 'status' attribute");
        return false;
    }
    return true;
}

bool StatePersister::InitListFromXml(const wxXmlNode* node)
{
    const wxXmlNode* object = node->GetChildren();
    // The serializer loads files with whitespace nodes kept, so text nodes can stand before the
    // "object" element.
    while (object && !(object->GetType() == wxXML_ELEMENT_NODE && object->GetName() == "object"))
        object = object->GetNext();
    if (!object)
        return false;

    wxString className;
    wxString uniqId;
    if (!object->GetAttribute("class", &className))
    {
        LogFuncSimple().LogSimple("Property", wxLOG_Error, "Cant find 'class' attribute in object node");
        return false;
    }
    if (!object->GetAttribute("uniqId", &uniqId))
    {
        LogFuncSimple().LogSimple("Property", wxLOG_Error,
                                  "Cant find 'uniqId' attribute in object node");
        return false;
    }
    long id = 0;
    uniqId.ToLong(&id, 10);
    m_list.reset(new PropertyList(className, id));
    return true;
}

bool StatePersister::ExtractNode(const wxXmlNode* node)
{
    if (!node || node->GetType() != wxXML_ELEMENT_NODE)
    {
        LogFuncSimple().LogSimple("Property", wxLOG_Error, "ExtractNode aNode != wxXML_ELEMENT_TYPE");
        return false;
    }
    if (node->GetName() != "state")
    {
        LogFuncSimple().LogSimple("Property", wxLOG_Error, "ExtractNode aNode name != '%s'", "state");
        return false;
    }
    if (!InitListFromXml(node))
    {
        LogFuncSimple().LogSimple("Property", wxLOG_Error,
                                  "ExtractNode:: InitListFromXml returned error");
        return false;
    }

    // The copy takes the children and attributes along but no siblings or parent, so it stays
    // valid after the loaded document is gone.
    m_node.reset();
    m_node.reset(new wxXmlNode(*node));

    for (const wxXmlNode* child = node->GetChildren(); child; child = child->GetNext())
    {
        if (child->GetType() != wxXML_ELEMENT_NODE || child->GetName() != "prop")
            continue;
        const wxString name = child->GetAttribute("name");
        const wxString type = child->GetAttribute("type");
        const wxXmlNode* text = child->GetChildren();
        // A prop that does not begin with text has no value to read; it is left out and the rest
        // are still read.
        if (!text || text->GetType() != wxXML_TEXT_NODE)
            continue;
        StateProperty property;
        if (property.SetFromTypeName(type, name, text->GetContent()))
            m_list->AddProperty(property, false);
    }
    return true;
}

wxSharedPtr<PropertyList> StatePersister::DetachPropertyList()
{
    wxSharedPtr<PropertyList> list = m_list;
    m_list.reset();
    return list;
}

wxXmlNode* StatePersister::DetachNode()
{
    // Ownership is given up here, so the destructor does not delete an element that the caller now
    // holds.
    return m_node.release();
}
