#pragma once

#include <memory>

class BootstrapEvent;
class LocTranslationHelper;

namespace analytics {
class ITracker;
}

// What the engine and its steps need of the application that runs them. The
// application hands itself to the engine it creates; an engine built without one
// (a test's) has no translation helper and no tracker, and its outcome goes to the
// running toolkit application, if any.
class BootstrapHost
{
public:
    virtual ~BootstrapHost() = default;

    virtual LocTranslationHelper* GetTranslationHelper() const = 0;
    // Null when analytics is off or could not be set up.
    virtual analytics::ITracker* GetAnalyticsTracker() const = 0;
    // The tracker used, null when nothing was sent.
    virtual analytics::ITracker* SendInstallResultEvent(bool installed) = 0;
    // Takes the engine's outcome; it is handled from the event loop, never inside the
    // engine's call.
    virtual void QueueOutcome(std::unique_ptr<BootstrapEvent> event) = 0;
};
