#pragma once

namespace platform {

// libcurl's process-wide set-up, done once before the first use.
void EnsureCurlInitialized();

} // namespace platform
