#pragma once

#include <string>

class QString;

namespace bench {

// Seconds to read a file into one 64 KiB buffer and leave it alone: the limit a file run is
// compared with. Throws std::runtime_error when the file cannot be opened.
double rawRead(const std::string& path);

// Seconds to read every cache line of a text in memory once and do nothing with it.
double memoryRead(const QString& text);

} // namespace bench
