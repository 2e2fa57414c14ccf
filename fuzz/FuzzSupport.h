#pragma once

#include "count/CountRun.h"
#include "count/Window.h"
#include "documents/Document.h"
#include "documents/DocumentTestSupport.h"
#include "support/Shown.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

// The total a reader gives for an input whose size it cannot know (a stream): 0, or any
// negative number.
enum class UnknownTotal { Zero, Negative };

// Keeps a reader's text and holds its progress to an input of size bytes: never back, never
// past the input, and a total that is the input's size or the reader's mark of an unknown one.
class CheckedSink : public documents::TextSink
{
public:
    CheckedSink(std::int64_t size, UnknownTotal unknown) : m_size(size), m_unknown(unknown) {}

    void text(std::string_view utf8) override { m_text.append(utf8); }
    void progress(std::int64_t done, std::int64_t total) override
    {
        FUZZ_CHECK(done >= m_done, "progress went back");
        FUZZ_CHECK(done <= m_size, "progress beyond the file");
        const bool unknown = m_unknown == UnknownTotal::Zero ? total == 0 : total < 0;
        FUZZ_CHECK(unknown || total == m_size, "a total other than the file's size");
        m_done = done;
    }
    const std::string& collected() const { return m_text; }

private:
    std::int64_t m_size;
    UnknownTotal m_unknown;
    std::int64_t m_done = 0;
    std::string m_text;
};

// An input handed out as a stream in reads of 1 to 7 bytes, a length the seed picks.
class TrickleInput : public documents::test::MemoryInput
{
public:
    TrickleInput(std::string bytes, unsigned seed)
        : MemoryInput(std::move(bytes), true), m_step(seed)
    {
    }
    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        m_step = m_step * 5 + 3;
        return MemoryInput::read(buffer, std::min<std::size_t>(size, m_step % 7 + 1));
    }

private:
    unsigned m_step;
};

// How a reader ended: the text it gave, or what it refused the input as.
struct Reading
{
    std::string text;
    const char* refused = nullptr; // "damaged" or "not a document"
};

// Reads an input of size bytes with read (readRtf, readWordXml, ...) into a CheckedSink. The
// reader must return or throw DocumentError or NotADocument, nothing else, and the latter
// before any text.
template <class Reader>
Reading readChecked(Reader read, documents::Input& input, std::int64_t size, UnknownTotal unknown)
{
    CheckedSink sink(size, unknown);
    try {
        read(input, sink);
    } catch (const documents::DocumentError&) {
        return {{}, "damaged"};
    } catch (const documents::NotADocument&) {
        FUZZ_CHECK(sink.collected().empty(), "text given out before NotADocument");
        return {{}, "not a document"};
    } catch (const std::exception& e) {
        FUZZ_CHECK(false, std::string("an unexpected exception: ") + e.what());
    }
    return {sink.collected()};
}

// The bytes read as a file, in blocks at offsets, and as a TrickleInput stream.
template <class Reader>
std::pair<Reading, Reading> readAsFileAndStream(Reader read, const std::string& bytes,
                                                UnknownTotal unknown)
{
    const auto size = static_cast<std::int64_t>(bytes.size());
    documents::test::MemoryInput file(bytes);
    Reading fromFile = readChecked(read, file, size, unknown);
    TrickleInput stream(bytes, static_cast<unsigned>(bytes.size()));
    return {std::move(fromFile), readChecked(read, stream, size, unknown)};
}

} // namespace fuzz
