#pragma once

#include <wx/string.h>

namespace analytics {

// The tracking identifier and the host name a hit reports.
class IAccountInfo
{
public:
    virtual ~IAccountInfo() = default;
    virtual wxString GetAccountName() const = 0;
    virtual wxString GetHostname() const = 0;
};

} // namespace analytics
