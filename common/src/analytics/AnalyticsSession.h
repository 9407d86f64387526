#pragma once

#include <memory>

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
    // In the order they rest on each other: they go tracker first, context last.
    std::unique_ptr<AnalyticsContext> m_context;
    std::unique_ptr<IURLBuildingStrategy> m_strategy;
    std::unique_ptr<ITracker> m_tracker;
};

} // namespace analytics
