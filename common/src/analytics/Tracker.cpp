/*
 * Gets a URL from the strategy for a page view or event and sends it. A destroyed strategy gives
 * an empty URL, which still goes through Send.
 */
#include "analytics/Tracker.h"

#include "analytics/AnalyticsHttpSender.h"

namespace analytics {

Tracker::Tracker(IURLBuildingStrategy* strategy)
    : m_strategy(strategy), m_sender(new AnalyticsHttpSender())
{
}

// Defined here because deleting the sender needs its complete type, which the header only
// declares.
Tracker::~Tracker() = default;

void Tracker::SetUserAgent(const wxString& userAgent)
{
    m_sender->SetUserAgent(userAgent);
}

bool Tracker::TrackPageView(const IAnalyticsRequestType& page)
{
    return Send(m_strategy ? m_strategy->BuildPageViewUrl(&page) : wxString());
}

bool Tracker::TrackEvent(const IAnalyticsRequestType& event)
{
    return Send(m_strategy ? m_strategy->BuildEventUrl(&event, nullptr) : wxString());
}

bool Tracker::TrackEvent(const IAnalyticsRequestType& event, const IAnalyticsRequestType& page)
{
    return Send(m_strategy ? m_strategy->BuildEventUrl(&event, &page) : wxString());
}

bool Tracker::Send(const wxString& url)
{
    m_lastUrl = url;
    return m_sender->Send(url);
}

} // namespace analytics
