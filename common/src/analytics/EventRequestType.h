#pragma once

#include "analytics/IAnalyticsRequestType.h"

namespace analytics {

// An analytics event: category, action, label and value, sent as "utme".
class EventRequestType : public IAnalyticsRequestType
{
public:
    // Note the domain comes third.
    EventRequestType(const wxString& category, const wxString& action, const wxString& domain,
                     const wxString& label, const wxString& value);

    wxString GetDomain() const override;
    wxString GetType() const override;
    // "utmt" and "utme" (names compared case-sensitively); empty for anything else.
    wxString GetParameter(const wxString& name) const override;

private:
    wxString m_category;
    wxString m_action;
    wxString m_label;
    wxString m_value;
    wxString m_domain;
};

} // namespace analytics
