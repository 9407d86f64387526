/*
 * Appends one cookie to a growing string and puts no separator of its own between cookies, so
 * callers pass separators as trailing parts.
 */
#include "analytics/GoogleAnalyticsCookie.h"

namespace analytics {

GoogleAnalyticsCookie::GoogleAnalyticsCookie(const wxString& name, const wxString& value)
    : m_value(value), m_name(name)
{
}

GoogleAnalyticsCookie::GoogleAnalyticsCookie(const wxString& name, const wxString& value,
                                             const wxArrayString& trailing)
    : m_value(value), m_name(name), m_trailing(trailing)
{
}

void GoogleAnalyticsCookie::AppendTo(wxString& out) const
{
    if (m_name.empty() || m_value.empty())
        return;
    // "utmcsr", "(direct)" and the part "|" give "utmcsr=(direct)|".
    out << m_name << "=" << m_value;
    for (const wxString& part : m_trailing)
        out << part;
}

} // namespace analytics
