#pragma once

namespace analytics {

class AnalyticsContext;
class ITracker;
class IURLBuildingStrategy;
class Tracker;

// One analytics set-up: the context, the URL strategy on its parameters and the
// tracker that sends through that strategy.
class AnalyticsSession
{
public:
    // Takes ownership of the context.
    explicit AnalyticsSession(AnalyticsContext* context);
    ~AnalyticsSession();

    AnalyticsSession(const AnalyticsSession&) = delete;
    AnalyticsSession& operator=(const AnalyticsSession&) = delete;

    // Owned by the session.
    ITracker* GetTracker() const;

private:
    AnalyticsContext* m_context;
    ITracker* m_tracker;
    IURLBuildingStrategy* m_strategy;
};

} // namespace analytics
