/*
 * Holds the five texts of an event and formats them on request; GoogleAnalyticsUrlGifStrategy asks
 * for "utme" and encodes the result itself.
 */
#include "analytics/EventRequestType.h"

namespace analytics {

EventRequestType::EventRequestType(const wxString& category, const wxString& action,
                                   const wxString& domain, const wxString& label,
                                   const wxString& value)
    : m_category(category), m_action(action), m_label(label), m_value(value), m_domain(domain)
{
}

wxString EventRequestType::GetDomain() const
{
    return m_domain;
}

wxString EventRequestType::GetType() const
{
    return "event";
}

wxString EventRequestType::GetParameter(const wxString& name) const
{
    if (name == "utmt")
        return GetType();
    if (name != "utme")
        return wxString();
    // Category "ui", action "open", no label and value "3" give "5(ui*open*0_0_0)8(value)9(3)";
    // without a value the text ends after the first bracket.
    wxString text;
    text << "5(" << m_category << "*" << m_action << "*"
         << (m_label.empty() ? wxString("0_0_0") : m_label) << ")";
    if (!m_value.empty())
        text << "8(value)9(" << m_value << ")";
    return text;
}

} // namespace analytics
