#pragma once

#include <wx/string.h>

#include <string>

namespace analytics {

// Percent-encodes bytes: letters, digits, "-._~/" and the extra safe characters stay,
// every other byte becomes "%" and two lower-case hexadecimal digits.
wxString UrlEncode(const std::string& bytes, const char* safe = nullptr);

// The UTF-8 bytes of a text.
std::string Utf8Bytes(const wxString& text);

} // namespace analytics
