#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace support {

// Bytes as a quoted C string with escapes, so a failing input can be read off a log and typed
// into a test.
inline std::string shown(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\') {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
    }
    return out + "\"";
}

} // namespace support
