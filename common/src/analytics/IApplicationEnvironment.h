/*
 * Gives access to the application's user agent object, handed out as a shared pointer.
 */
#pragma once

#include <wx/sharedptr.h>

namespace analytics {

class IApplicationUserAgent;

class IApplicationEnvironment
{
public:
    virtual ~IApplicationEnvironment() = default;
    virtual wxSharedPtr<IApplicationUserAgent> GetApplicationUserAgent() = 0;
};

} // namespace analytics
