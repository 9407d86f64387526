#pragma once

#include <string>

namespace platform {

// A new random UUID from the kernel, as it gives it (lower-case hex with dashes);
// empty when the source cannot be read.
std::string NewRandomUuid();

} // namespace platform
