/*
 * Wires up one set-up in a fixed order: the context gives the parameters, the strategy is built on
 * them and the tracker on the strategy, to which it gets a plain pointer.
 */
#include "analytics/AnalyticsSession.h"

#include "analytics/AnalyticsContext.h"
#include "analytics/GoogleAnalyticsUrlGifStrategy.h"
#include "analytics/Tracker.h"

namespace analytics {

AnalyticsSession::AnalyticsSession(AnalyticsContext* context)
    : m_context(context)
{
    // Null leaves the environment's preferences as they are.
    IGoogleAnalyticsParameters* parameters = m_context->GetParameters(nullptr);
    m_strategy.reset(new GoogleAnalyticsUrlGifStrategy(parameters));
    Tracker* tracker = new Tracker(m_strategy.get());
    m_tracker.reset(tracker);
    if (parameters)
        tracker->SetUserAgent(parameters->GetUserAgent());
}

AnalyticsSession::~AnalyticsSession() = default;

ITracker* AnalyticsSession::GetTracker() const
{
    return m_tracker.get();
}

} // namespace analytics
