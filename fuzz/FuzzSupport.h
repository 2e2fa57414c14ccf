#pragma once

#include "count/CountRun.h"
#include "count/Window.h"
#include "support/Shown.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

using support::shown;

[[noreturn]] inline void fail(const char* condition, const char* file, int line,
                              const std::string& detail)
{
    std::fprintf(stderr, "\n==== property failed: %s\n     at %s:%d\n     %s\n", condition, file,
                 line, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzz

// The fuzzers are built with NDEBUG, so assert() would check nothing; this one always does.
// The detail is only evaluated on failure.
#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::fuzz::fail(#condition, __FILE__, __LINE__, (detail));                                \
    } while (false)

namespace fuzz {

// A window whose options are plain fields and whose report is kept for the checks. Messages
// change nothing, so whatever a run reports follows from the fields alone.
class ScriptedWindow : public count::Window
{
public:
    bool buffer = false;
    bool file = false;
    bool passSpace = true;
    std::string name;
    std::string price = "0";
    std::string blockSize = "1000";
    std::vector<std::string> memo;

    bool clipboardChosen() override { return buffer; }
    bool fileChosen() override { return file; }
    bool skipSpaces() override { return passSpace; }
    std::string fileName() override { return name; }
    std::string priceText() override { return price; }
    std::string blockSizeText() override { return blockSize; }
    void clearReport() override { memo.clear(); }
    void appendReportLine(const std::string& line) override { memo.push_back(line); }
    void showReport() override {}
    void setProgressMaximum(std::int64_t) override {}
    void setProgressPosition(std::int64_t) override {}
    void handleMessages() override {}
    bool closeRequested() override { return false; }
};

class ScriptedClipboard : public count::Clipboard
{
public:
    std::u16string content;

    bool hasText() override { return true; }
    count::ClipboardText text() override
    {
        auto snapshot = std::make_shared<const std::u16string>(content);
        return {*snapshot, snapshot};
    }
};

// Whether the text has the shape of UTF-8 (lead and continuation bytes); with cut, its last
// character may be cut short, as the end of a stretch kept aside can cut one.
inline bool isUtf8(std::string_view s, bool cut)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80         ? 1
                        : (b >> 5) == 6  ? 2
                        : (b >> 4) == 14 ? 3
                        : (b >> 3) == 30 ? 4
                                         : 0;
        if (n == 0)
            return false;
        for (std::size_t k = 1; k < n && i + k < s.size(); ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        }
        if (i + n > s.size())
            return cut;
        i += n;
    }
    return true;
}

inline std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += (out.empty() ? "" : " | ") + shown(line);
    return "[" + out + "]";
}

} // namespace fuzz
