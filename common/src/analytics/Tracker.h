/*
 * Declares the tracker, which borrows its URL strategy and owns the HTTP sender that its hits go
 * through.
 */
#pragma once

#include "analytics/EventRequestType.h"
#include "analytics/ITracker.h"
#include "analytics/IURLBuildingStrategy.h"

#include <wx/string.h>
#include <wx/weakref.h>

#include <memory>

namespace analytics {

class AnalyticsHttpSender;

// Asks the URL strategy for a hit's URL and sends it.
class Tracker : public ITracker
{
public:
    explicit Tracker(IURLBuildingStrategy* strategy);
    ~Tracker() override;

    bool TrackPageView(const IAnalyticsRequestType& page) override;
    bool TrackEvent(const IAnalyticsRequestType& event) override;
    bool TrackEvent(const IAnalyticsRequestType& event, const IAnalyticsRequestType& page) override;

    void SetUserAgent(const wxString& userAgent);
    const wxString& GetLastUrl() const { return m_lastUrl; }

private:
    bool Send(const wxString& url);

    // Turns null when the strategy is destroyed, so the tracker may outlive it.
    wxWeakRef<IURLBuildingStrategy> m_strategy;
    std::unique_ptr<AnalyticsHttpSender> m_sender;
    // Stored before sending, so it also holds the URL of a hit that failed.
    wxString m_lastUrl;
};

} // namespace analytics
