#pragma once

#include "platform/Failure.h"

#include <string>

namespace platform::windows {

// The one place GetLastError's codes become the program's failures.
Failure failureOf(unsigned long error);

// The error of a call that failed with that code, with the system's words for it.
SystemError errorOf(const std::string& what, unsigned long error);

// A UTF-8 name as the UTF-16 one the wide calls take. Throws SystemError (BadName) for a NUL
// in it or bytes that are no UTF-8: either would name some other file.
std::wstring wideName(const std::string& name);

// UTF-16 text from the system as UTF-8; unpaired surrogates become U+FFFD.
std::string utf8Of(const wchar_t* text, std::size_t size);
std::string utf8Of(const std::wstring& text);

} // namespace platform::windows
