/*
 * Encodes raw bytes rather than characters, so text needs Utf8Bytes first and a multi-byte
 * character becomes several escapes.
 */
#include "analytics/UrlEncode.h"

#include <cstring>

namespace analytics {
namespace {

bool IsKept(unsigned char byte, const char* safe)
{
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9'))
        return true;
    // strchr also finds the terminating zero, so without the test a zero byte would count as kept.
    if (byte != 0 && std::strchr("-./_~", byte))
        return true;
    return safe && byte != 0 && std::strchr(safe, byte);
}

} // namespace

wxString UrlEncode(const std::string& bytes, const char* safe)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char c : bytes)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (IsKept(byte, safe))
        {
            out.push_back(c);
            continue;
        }
        // Byte 0xC3 has high digit 12 and low digit 3, which gives "%c3".
        out.push_back('%');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0f]);
    }
    return wxString::FromAscii(out.c_str());
}

std::string Utf8Bytes(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

} // namespace analytics
