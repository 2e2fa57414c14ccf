#pragma once

#include <optional>
#include <string>

namespace platform {

// The value of a number in the C locale's form ("-12.5e3"), correctly rounded, whatever locale
// the process is in; nullopt where no C locale can be had. The caller vets the text first.
std::optional<long double> readCLocaleLongDouble(const std::string& text);

// Text in the encoding of the C library's current locale (as localeconv() answers), as UTF-8;
// empty when it is empty or cannot be converted.
std::string localeTextToUtf8(const char* text);

} // namespace platform
