#pragma once

#include <wx/string.h>

#include <cstdint>

namespace analytics {

// Four bytes of the system's random device, the first read most significant; 1 when
// the device cannot be opened.
uint32_t ReadRandom32();
// The same from another device or file.
uint32_t ReadRandom32From(const char* device);

// ReadRandom32 as unsigned decimal text.
wxString GetRandomNumber();

} // namespace analytics
