#pragma once

namespace analytics {

class IAnalyticsRequestType;

// Sends analytics hits; true when the hit was sent successfully.
class ITracker
{
public:
    virtual ~ITracker() = default;
    virtual bool TrackPageView(const IAnalyticsRequestType& page) = 0;
    virtual bool TrackEvent(const IAnalyticsRequestType& event) = 0;
    virtual bool TrackEvent(const IAnalyticsRequestType& event, const IAnalyticsRequestType& page) = 0;
};

} // namespace analytics
