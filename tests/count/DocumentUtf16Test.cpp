// A document's UTF-16 text as the run counts it: by the same rule as the same text given as
// UTF-8, however the reader cuts it into stretches.
#include "FakeWindow.h"
#include "TestSupport.h"
#include "count/CountRun.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using Stretches = std::vector<std::u16string>;

// How the reader hands its stretches on: through the sink's own UTF-16 count, or through the
// conversion to UTF-8 every other sink has.
enum class Path { Utf16, Utf8 };

// The characters a run finds in a document whose reader gives these stretches.
std::string countOf(const Stretches& stretches, Path path, bool skipSpaces)
{
    TempDir dir;
    FakeWindow window;
    window.buffer = false;
    window.file = true;
    window.name = dir.write("document", "any bytes: the reader below makes up the text");
    window.passSpace = skipSpaces;
    FakeClipboard clipboard;
    count::RunIo io;
    io.sniffDocument = [](std::span<const unsigned char>) { return documents::Kind::Pdf; };
    io.readDocument = [&](documents::Kind, documents::Input&, documents::TextSink& sink) {
        for (const std::u16string& s : stretches) {
            if (path == Path::Utf16)
                sink.textUtf16(s);
            else
                sink.documents::TextSink::textUtf16(s);
        }
    };
    count::runCount(window, clipboard, count::Separators{}, io);
    return window.reportedCount();
}

TEST(DocumentUtf16, CountsEachCharacterOnceWhereverTheStretchesEnd)
{
    const struct
    {
        const char* what;
        Stretches stretches;
        const char* skipped; // the count with spaces skipped
        const char* counted; // and with spaces counted
    } cases[] = {
        {"letters, spaces and breaks", {u"ab c\r\n", u" d\n"}, "4", "6"},
        {"a pair in one stretch", {u"a\xD83D\xDE00 b"}, "3", "4"},
        {"a pair cut between two stretches", {u"a\xD83D", u"\xDE00 b"}, "3", "4"},
        {"a pair cut with an empty stretch between", {u"\xD83D", u"", u"\xDE00"}, "1", "1"},
        {"a high surrogate followed by another pair", {u"\xD83D", u"\xD83D\xDE00"}, "2", "2"},
        {"a high surrogate alone before a break", {u"\xD83D", u"\n\xDE00"}, "2", "2"},
        {"a low surrogate alone", {u"\xDE00x", u"\xDE00"}, "3", "3"},
        {"a pair reversed", {u"\xDE00\xD83D", u"x"}, "3", "3"},
        {"NUL and the end mark of a text file", {std::u16string(u"a\0b\x1A c", 6)}, "5", "6"},
    };
    for (const auto& c : cases) {
        for (const Path path : {Path::Utf16, Path::Utf8}) {
            const char* how = path == Path::Utf16 ? " as UTF-16" : " as UTF-8";
            EXPECT_EQ(countOf(c.stretches, path, true), c.skipped) << c.what << how;
            EXPECT_EQ(countOf(c.stretches, path, false), c.counted) << c.what << how;
        }
    }
}

TEST(DocumentUtf16, CountsRandomTextAsItsUtf8WouldBeCounted)
{
    std::mt19937 rng(16);
    // Surrogates of both halves often, so that stretches end between the halves of pairs.
    const char16_t units[] = {u'\n',  u'\r',  u' ',   0xD800, 0xDBFF, 0xDC00, 0xDFFF, u'a',
                              0x0410, 0xFFFD, 0xFFFF, 0,      0x1A,   u'\t',  0x2011};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(units) - 1);
    for (int round = 0; round < 24; ++round) {
        std::u16string text(std::uniform_int_distribution<std::size_t>(0, 3000)(rng), u'x');
        for (char16_t& u : text)
            u = units[pick(rng)];
        // The text a reader gives never ends in a high surrogate.
        if (!text.empty() && (text.back() & 0xFC00) == 0xD800)
            text.back() = u'x';
        Stretches stretches;
        const std::size_t longest = round % 2 == 0 ? 4 : 700;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = std::uniform_int_distribution<std::size_t>(0, longest)(rng);
            stretches.push_back(text.substr(at, n));
            at += n;
        }
        for (const bool skip : {true, false})
            EXPECT_EQ(countOf(stretches, Path::Utf16, skip), countOf(stretches, Path::Utf8, skip))
                << "round " << round << (skip ? ", spaces skipped" : ", spaces counted");
    }
}

} // namespace
