// Clipboard text arrives as UTF-16 and is priced as the Windows-1251 text it stands for: one
// character per code point, whatever the code page lacks included. The input's first byte is a
// control byte; the rest are the UTF-16 units (little-endian, an odd last byte dropped).
// With the control byte's top bit set, the units are placed behind a run of "a"s so that they
// straddle the 64 Ki-unit boundary where a run splits the clipboard text, which no input of
// ordinary fuzzing length would reach.

#include "FuzzSupport.h"
#include "count/CountRun.h"
#include "count/TextSources.h"
#include "support/ClipboardToAnsi.h"
#include "support/KernelReferences.h"
#include "text/Kernel.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kSplit = 64 * 1024;

bool isHigh(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The code points before the first NUL; a surrogate pair is one, a lone surrogate another.
std::vector<char32_t> codePoints(const std::u16string& units)
{
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < units.size() && units[i] != 0; ++i) {
        if (isHigh(units[i]) && i + 1 < units.size() && isLow(units[i + 1])) {
            points.push_back(0x10000 + ((units[i] - 0xD800u) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else {
            points.push_back(units[i]);
        }
    }
    return points;
}

// The Windows-1251 byte of the code points every reader of that code page knows, or -1.
int knownByte(char32_t c)
{
    if (c < 0x80)
        return static_cast<int>(c);
    if (c >= 0x410 && c <= 0x44F) // А..я
        return static_cast<int>(0xC0 + (c - 0x410));
    if (c == 0x401) // Ё
        return 0xA8;
    if (c == 0x451) // ё
        return 0xB8;
    if (c >= 0xD800 && c <= 0xDFFF) // a lone surrogate
        return '?';
    if (c >= 0x10000) // nothing beyond the basic plane is in the code page
        return '?';
    return -1;
}

std::string hexUnits(const std::u16string& units, std::size_t skip)
{
    std::string out;
    for (std::size_t i = skip; i < units.size() && out.size() < 400; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X ", static_cast<unsigned>(units[i]));
        out += hex;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t control = data[0];
    std::u16string units;
    if ((control & 0x80) != 0)
        units.assign(kSplit - 1 - (control & 0x7F), u'a');
    const std::size_t padding = units.size();
    for (std::size_t i = 1; i + 1 < size; i += 2)
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    const std::string where =
        "units after " + std::to_string(padding) + " a's: " + hexUnits(units, padding);

    // The padding is plain "a"s, so the code points are those of the fuzzed units behind it.
    const std::string ansi = count::clipboardToAnsi(units);
    const std::vector<char32_t> points = codePoints(units.substr(padding));
    FUZZ_CHECK(ansi.size() == padding + points.size(),
               "clipboardToAnsi gave " + std::to_string(ansi.size()) + " bytes for " +
                   std::to_string(padding + points.size()) + " code points; " + where);
    FUZZ_CHECK(ansi.compare(0, padding, std::string(padding, 'a')) == 0,
               "clipboardToAnsi changed the padding; " + where);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto byte = static_cast<unsigned char>(ansi[padding + i]);
        const int known = knownByte(points[i]);
        FUZZ_CHECK(known < 0 || byte == known, "code point " + std::to_string(points[i]) +
                                                   " became byte " + std::to_string(byte) + " at " +
                                                   std::to_string(padding + i) + "; " + where);
        // Outside ASCII nothing maps into ASCII but the unmappable "?".
        FUZZ_CHECK(points[i] < 0x80 || byte >= 0x80 || byte == '?',
                   "code point " + std::to_string(points[i]) + " became ASCII " +
                       std::to_string(byte) + "; " + where);
    }

    const text::ByteTally tally = text::tallyBytesReference(
        reinterpret_cast<const unsigned char*>(ansi.data()) + padding, ansi.size() - padding);
    for (const bool skipSpaces : {false, true}) {
        fuzz::ScriptedWindow window;
        window.buffer = true;
        window.passSpace = skipSpaces;
        fuzz::ScriptedClipboard clipboard;
        clipboard.content = units;
        count::RunIo io;
        io.tickInterval = std::chrono::nanoseconds(0);
        io.progressInterval = std::chrono::nanoseconds(0);
        // One round measures the text with one thread, the other with two, a half each.
        io.sharedMeasureFrom = skipSpaces ? 0 : SIZE_MAX;
        io.processors = 2;
        count::runCount(window, clipboard, count::Separators{}, io);

        std::vector<std::string> expected{count::lines::kClipboard};
        if (ansi.empty()) {
            // An empty text leaves the progress bar no range, and the run ends in its error line.
            expected.push_back(count::lines::kError);
        } else {
            const std::uint64_t n = ansi.size() - tally.breaks - (skipSpaces ? tally.space : 0);
            expected.push_back(count::lines::kFound +
                               count::formatCount(static_cast<std::int64_t>(n)));
        }
        FUZZ_CHECK(window.memo == expected, std::string("skipping spaces ") +
                                                (skipSpaces ? "on" : "off") + ": report " +
                                                fuzz::joined(window.memo) + ", expected " +
                                                fuzz::joined(expected) + "; " + where);
    }
    return 0;
}
