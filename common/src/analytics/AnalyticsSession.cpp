#include "analytics/AnalyticsSession.h"

#include "analytics/AnalyticsContext.h"
#include "analytics/GoogleAnalyticsUrlGifStrategy.h"
#include "analytics/Tracker.h"

namespace analytics {

AnalyticsSession::AnalyticsSession(AnalyticsContext* context)
    : m_context(context), m_tracker(nullptr), m_strategy(nullptr)
{
    IGoogleAnalyticsParameters* parameters = m_context->GetParameters(nullptr);
    m_strategy = new GoogleAnalyticsUrlGifStrategy(parameters);
    Tracker* tracker = new Tracker(m_strategy);
    m_tracker = tracker;
    if (parameters)
        tracker->SetUserAgent(parameters->GetUserAgent());
}

AnalyticsSession::~AnalyticsSession()
{
    delete m_context;
    delete m_tracker;
    delete m_strategy;
}

ITracker* AnalyticsSession::GetTracker() const
{
    return m_tracker;
}

} // namespace analytics
