// The counting kernels, fed the way a file feeds them: in stretches of any length, on every
// target the kernels hold that this processor runs.
//
// Input layout: byte 0 holds the options (bit 0: spaces do not count; bit 1: every read is
// first interrupted by EINTR; bits 3..5: how many stretch-size bytes follow; bits 2 and 7: the
// text is repeated to 20 KB, or with bit 6 too to 270 KB, past the points where the vector
// counters must be widened). The stretch sizes are used in turn until the text is used up;
// with none, the whole text is one stretch. The remaining bytes are the text.
//
// A repeated text only repeats what its first stretches already showed, so the checks stretch
// by stretch stop at its first 8 KB. A 270 KB text is there for the UTF-16 counters only:
// it gets the tallies, whose expected values are added up from one copy, and nothing slower.

#include "FuzzSupport.h"
#include "count/CountRun.h"
#include "count/TextSources.h"
#include "support/KernelReferences.h"
#include "support/KernelTargets.h"
#include "text/Kernel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The file a run names: an empty regular file, so the run treats its source as a file of
// known size while the read seam supplies the text.
class EmptyFile
{
public:
    EmptyFile()
    {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/quorvix-fuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd < 0) {
            std::perror("mkstemp");
            std::abort();
        }
        ::close(fd);
        m_name = name.data();
    }
    ~EmptyFile() { ::unlink(m_name.c_str()); }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
};

const EmptyFile& emptyFile()
{
    static const EmptyFile file;
    return file;
}

std::size_t stretchSize(std::uint8_t b)
{
    // Mostly short, so stretches end inside vectors and sequences; up to 1272 bytes, so
    // several vectors and the vectorised UTF-8 check fit in one.
    return 1 + b + static_cast<std::size_t>(b) * b / 64;
}

// A copy in a heap block of exactly its size, so reading past either end is an ASan report.
std::unique_ptr<unsigned char[]> exactCopy(const unsigned char* data, std::size_t size)
{
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size]);
    if (size > 0)
        std::memcpy(copy.get(), data, size);
    return copy;
}

// The checks' own loops over long texts would cost more in coverage callbacks than the code
// they check; only the code under test needs to guide the fuzzer.
#define QUORVIX_FUZZ_PLAIN __attribute__((no_sanitize("coverage")))

constexpr std::size_t kCheckedBytes = 8192;

struct Stretch
{
    std::size_t begin;
    std::size_t size;
};

// Cuts total elements into stretches of the given sizes in turn; one stretch with no sizes.
std::vector<Stretch> split(std::size_t total, const std::vector<std::size_t>& sizes)
{
    std::vector<Stretch> stretches;
    for (std::size_t begin = 0, k = 0; begin < total; ++k) {
        const std::size_t n =
            sizes.empty() ? total : std::min(sizes[k % sizes.size()], total - begin);
        stretches.push_back({begin, n});
        begin += n;
    }
    return stretches;
}

std::string tallyText(const text::ByteTally& t)
{
    return "{breaks " + std::to_string(t.breaks) + ", space " + std::to_string(t.space) +
           ", continuation " + std::to_string(t.continuation) + ", nonAscii " +
           std::to_string(t.nonAscii) + "}";
}

std::string tallyText(const text::Utf16Tally& t)
{
    return "{breaks " + std::to_string(t.breaks) + ", space " + std::to_string(t.space) +
           ", pairs " + std::to_string(t.pairs) + ", nul " + std::to_string(t.nul) + "}";
}

std::string at(std::size_t begin, std::size_t size)
{
    return " for the stretch [" + std::to_string(begin) + ", " + std::to_string(begin + size) + ")";
}

// Which prefixes of the text are well-formed UTF-8, found by decoding: each sequence's code
// point must need exactly its length and be neither a surrogate nor past U+10FFFF. Entry k is
// for the first k bytes. Prefixes are valid exactly at the sequence ends before the first
// sequence that is ill-formed or cut short. A decoding by code point, apart from the table of
// byte ranges the reference follows, so the two references hold each other to account too.
QUORVIX_FUZZ_PLAIN std::vector<bool> wellFormedPrefixes(const unsigned char* text, std::size_t size)
{
    std::vector<bool> valid(size + 1, false);
    valid[0] = true;
    for (std::size_t i = 0; i < size;) {
        const unsigned char lead = text[i];
        std::size_t length = 1;
        char32_t c = lead;
        if (lead >= 0xF0 && lead < 0xF8) {
            length = 4;
            c = lead & 0x07;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            length = 2;
            c = lead & 0x1F;
        } else if (lead >= 0x80) {
            break;
        }
        if (size - i < length)
            break;
        bool continued = true;
        for (std::size_t k = 1; k < length && continued; ++k) {
            continued = (text[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (text[i + k] & 0x3F);
        }
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!continued || c < kLeast[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            break;
        i += length;
        valid[i] = true;
    }
    return valid;
}

// Whole copies of the unit until the text is at least that long.
QUORVIX_FUZZ_PLAIN std::vector<unsigned char> repeated(const std::vector<unsigned char>& unit,
                                                       std::size_t atLeast)
{
    if (unit.empty() || unit.size() >= atLeast)
        return unit;
    const std::size_t total = (atLeast + unit.size() - 1) / unit.size() * unit.size();
    std::vector<unsigned char> text(total);
    std::memcpy(text.data(), unit.data(), unit.size());
    for (std::size_t filled = unit.size(); filled < total; filled *= 2)
        std::memcpy(text.data() + filled, text.data(), std::min(filled, total - filled));
    return text;
}

QUORVIX_FUZZ_PLAIN std::vector<char16_t> unitsOf(const std::vector<unsigned char>& bytes)
{
    std::vector<char16_t> units(bytes.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return units;
}

QUORVIX_FUZZ_PLAIN std::size_t firstNul(const char16_t* units, std::size_t size)
{
    std::size_t i = 0;
    while (i < size && units[i] != 0)
        ++i;
    return i;
}

// What a file of these bytes counts, from the rule rather than from the kernels.
QUORVIX_FUZZ_PLAIN std::int64_t expectedFileCount(const std::vector<unsigned char>& bytes,
                                                  bool skipSpaces)
{
    // A UTF-16 byte-order mark: code points in that order, up to the first U+001A unit.
    if (bytes.size() >= 2 &&
        ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool little = bytes[0] == 0xFF;
        std::vector<unsigned> units;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            units.push_back(little ? bytes[i] | bytes[i + 1] << 8 : bytes[i] << 8 | bytes[i + 1]);
        std::int64_t n = 0;
        std::size_t i = 0;
        for (; i < units.size() && units[i] != 0x1A; ++i) {
            const unsigned u = units[i];
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                units[i + 1] <= 0xDFFF)
                ++i;
            n += u != '\n' && u != '\r' && !(skipSpaces && u == ' ');
        }
        // An odd last byte is one character, unless the text ended before it.
        return n + (i == units.size() && bytes.size() % 2 == 1 ? 1 : 0);
    }
    std::size_t end = 0;
    while (end < bytes.size() && bytes[end] != 0x1A)
        ++end;
    const unsigned char* text = bytes.data();
    bool high = false;
    for (std::size_t i = 0; i < end; ++i)
        high = high || text[i] >= 0x80;
    const bool characters = high && text::isValidUtf8Reference(text, end);
    std::int64_t n = 0;
    for (std::size_t i = 0; i < end; ++i) {
        const unsigned char c = text[i];
        if (c == '\n' || c == '\r' || (skipSpaces && c == ' '))
            continue;
        if (characters && c >= 0x80 && c <= 0xBF)
            continue;
        ++n;
    }
    if (characters && end >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF)
        --n;
    return n;
}

struct Case
{
    bool skipSpaces = false;
    bool interrupted = false;
    std::vector<std::size_t> sizes;
    std::vector<unsigned char> unit; // what is repeated: the input, doubled if odd
    std::size_t copies = 1;
    std::vector<unsigned char> text;
    std::vector<Stretch> stretches;
    // What every target is held to, worked out once.
    std::vector<char16_t> units;   // the text as UTF-16
    std::vector<bool> prefixValid; // for each length, whether that prefix is valid UTF-8
    bool valid = false;            // whether the whole text is
};

// The text tally on the stretches and on the whole text, in every mode.
void checkTextTallies(const Case& c, const char* target)
{
    const text::Continuation modes[] = {text::Continuation::Always, text::Continuation::IfNonAscii,
                                        text::Continuation::Never};
    text::ByteTally sum;
    std::size_t checkedEnd = 0;
    for (const auto& [begin, n] : c.stretches) {
        if (begin + n > kCheckedBytes && c.copies > 1)
            break;
        checkedEnd = begin + n;
        const auto copy = exactCopy(c.text.data() + begin, n);
        const text::TextTally text = text::tallyTextReference(copy.get(), n);
        for (const text::Continuation mode : modes) {
            text::TextTally wanted = text;
            if (mode == text::Continuation::Never)
                wanted.tally.continuation = 0;
            const text::TextTally got = text::tallyText(copy.get(), n, mode);
            FUZZ_CHECK(got == wanted, std::string(target) + " text mode " +
                                          std::to_string(static_cast<int>(mode)) + " gave length " +
                                          std::to_string(got.length) + " " + tallyText(got.tally) +
                                          " against " + std::to_string(wanted.length) + " " +
                                          tallyText(wanted.tally) + at(begin, n));
        }
        const text::TextTally chosen = text::tallyText(copy.get(), n);
        FUZZ_CHECK(chosen == text, std::string(target) + " tallyText gave length " +
                                       std::to_string(chosen.length) + " " +
                                       tallyText(chosen.tally) + at(begin, n));
        sum += text::tallyBytesReference(copy.get(), n);
    }
    if (c.stretches.size() > 1 && checkedEnd > 0) {
        const text::ByteTally checked = text::tallyBytesReference(c.text.data(), checkedEnd);
        FUZZ_CHECK(sum == checked, "stretch tallies add up to " + tallyText(sum) + " against " +
                                       tallyText(checked));
    }

    // Whole copies of the unit tally as the unit's tally added up, which spares a slow pass;
    // a unit with an end mark ends the text in its first copy.
    text::TextTally whole = text::tallyTextReference(c.unit.data(), c.unit.size());
    if (whole.length == c.unit.size()) {
        const text::ByteTally once = whole.tally;
        for (std::size_t k = 1; k < c.copies; ++k)
            whole.tally += once;
        whole.length = c.text.size();
    }
    const auto all = exactCopy(c.text.data(), c.text.size());
    // Text that leaves ASCII somewhere is tallied in one pass, the rest in two.
    const text::Continuation mode =
        whole.tally.nonAscii ? text::Continuation::Always : text::Continuation::IfNonAscii;
    const text::TextTally got = text::tallyText(all.get(), c.text.size(), mode);
    FUZZ_CHECK(got == whole, std::string(target) + " gave length " + std::to_string(got.length) +
                                 " " + tallyText(got.tally) + " against " +
                                 std::to_string(whole.length) + " " + tallyText(whole.tally) +
                                 " for the whole text");
}

// The validator fed in the stretches, and at once, against the references.
void checkUtf8(const Case& c, const char* target)
{
    const std::vector<unsigned char>& text = c.text;
    const std::string name = std::string("Utf8Validator (") + target + ")";
    text::Utf8Validator validator;
    for (const auto& [begin, n] : c.stretches) {
        if (begin >= kCheckedBytes) {
            validator.feed(text.data() + begin, n);
            continue;
        }
        const auto copy = exactCopy(text.data() + begin, n);
        validator.feed(copy.get(), n);
        FUZZ_CHECK(validator.complete() == c.prefixValid[begin + n],
                   name + " complete() is " + std::to_string(validator.complete()) +
                       " after the prefix [0, " + std::to_string(begin + n) + ")");
    }
    FUZZ_CHECK(validator.complete() == c.valid, name + " fed in stretches says " +
                                                    std::to_string(validator.complete()) +
                                                    ", the reference " + std::to_string(c.valid));
    FUZZ_CHECK(!validator.broken() || !c.valid, name + " broken on valid text");

    // Each stretch checked on its own, as another thread would, then joined in order.
    text::Utf8Validator joined;
    for (const auto& [begin, n] : c.stretches) {
        if (begin >= kCheckedBytes)
            break;
        const auto copy = exactCopy(text.data() + begin, n);
        joined.join(text::Utf8Validator::check(copy.get(), n));
        FUZZ_CHECK(joined.complete() == c.prefixValid[begin + n],
                   name + " joined from pieces, complete() is " +
                       std::to_string(joined.complete()) + " after the prefix [0, " +
                       std::to_string(begin + n) + ")");
    }

    const auto all = exactCopy(text.data(), text.size());
    text::Utf8Validator once;
    once.feed(all.get(), text.size());
    FUZZ_CHECK(once.complete() == c.valid, name + " fed at once says " +
                                               std::to_string(once.complete()) +
                                               ", the reference " + std::to_string(c.valid));
}

void checkUnits(const char16_t* u, std::size_t n, const text::Utf16Tally& expected,
                const std::string& where)
{
    const text::Utf16Tally got = text::tallyUtf16(u, n);
    FUZZ_CHECK(got == expected,
               "tallyUtf16 gave " + tallyText(got) + " against " + tallyText(expected) + where);
    const std::size_t nul = firstNul(u, n);
    const std::size_t found = text::findNul16(u, n);
    FUZZ_CHECK(found == nul, "findNul16 gave " + std::to_string(found) + " against " +
                                 std::to_string(nul) + where);
}

// The same bytes as UTF-16 units, whole and in stretches of the same sizes.
void checkUtf16(const Case& c, const char* target)
{
    const std::vector<char16_t>& units = c.units;
    for (const auto& [begin, n] : split(units.size(), c.sizes)) {
        if (begin + n > kCheckedBytes / 2 && c.copies > 1)
            break;
        std::unique_ptr<char16_t[]> copy(new char16_t[n]);
        std::copy_n(units.begin() + static_cast<std::ptrdiff_t>(begin), n, copy.get());
        checkUnits(copy.get(), n, text::tallyUtf16Reference(copy.get(), n),
                   std::string(" on ") + target + " in units" + at(begin, n));
    }

    // The unit has an even length, so the text's units are whole copies of the unit's units,
    // and a pair can only be added where one copy meets the next.
    const std::vector<char16_t> unitUnits = unitsOf(c.unit);
    text::Utf16Tally whole;
    if (!unitUnits.empty()) {
        const text::Utf16Tally once = text::tallyUtf16Reference(unitUnits.data(), unitUnits.size());
        for (std::size_t k = 0; k < c.copies; ++k)
            whole += once;
        const char16_t last = unitUnits.back();
        const char16_t first = unitUnits.front();
        if (last >= 0xD800 && last <= 0xDBFF && first >= 0xDC00 && first <= 0xDFFF)
            whole.pairs += c.copies - 1;
    }
    std::unique_ptr<char16_t[]> all(new char16_t[units.size()]);
    std::copy(units.begin(), units.end(), all.get());
    checkUnits(all.get(), units.size(), whole,
               std::string(" on ") + target + " for the whole text");
}

// A whole run over the text as a file, read in the same stretches.
void checkFileRun(const Case& c, const char* target)
{
    fuzz::ScriptedWindow window;
    window.file = true;
    window.passSpace = c.skipSpaces;
    window.name = emptyFile().name();
    fuzz::ScriptedClipboard clipboard;
    count::RunIo io;
    io.tickInterval = std::chrono::nanoseconds(0);
    io.progressInterval = std::chrono::nanoseconds(0);
    // Half the runs read by two threads (the read below then runs on the helper too). A text
    // past the reader's first block then goes on in blocks of a size the input sets, each
    // tallied on its own and joined, so that whatever the text holds falls across their edges.
    const bool twoThreads = c.skipSpaces;
    io.readAheadFrom = twoThreads ? 0 : INT64_MAX;
    io.processors = 2;
    io.aheadChunkSize = 2 * (1 + c.text.size() % 4099);
    const bool wholeBlocks = twoThreads && c.text.size() > count::TextFileReader::kChunkSize;
    // Reads come at any offset, from the helper too: each gives at most the rest of the stretch
    // its offset lies in (all that is asked, in blocks read by two threads), and with bit 1
    // fails once as a call cut short by a signal first.
    std::mutex lock;
    std::set<std::int64_t> interrupted;
    std::int64_t position = 0; // for reads where the descriptor stands
    io.read = [&](const platform::File&, void* buffer, std::size_t capacity,
                  std::int64_t offset) -> platform::ReadResult {
        const std::lock_guard<std::mutex> hold(lock);
        const std::int64_t from = offset < 0 ? position : offset;
        if (c.interrupted && interrupted.insert(from).second)
            return {0, platform::Failure::Interrupted};
        const auto start = static_cast<std::size_t>(from);
        if (start >= c.text.size())
            return {0, std::nullopt};
        const auto stretch = std::prev(
            std::upper_bound(c.stretches.begin(), c.stretches.end(), start,
                             [](std::size_t at, const Stretch& s) { return at < s.begin; }));
        const std::size_t give = std::min(
            wholeBlocks ? c.text.size() - start : stretch->begin + stretch->size - start, capacity);
        std::memcpy(buffer, c.text.data() + start, give);
        if (offset < 0)
            position += static_cast<std::int64_t>(give);
        return {give, std::nullopt};
    };
    count::runCount(window, clipboard, count::Separators{}, io);
    const std::vector<std::string> expected{
        count::lines::kFile + window.name,
        count::lines::kFound + count::formatCount(expectedFileCount(c.text, c.skipSpaces))};
    FUZZ_CHECK(window.memo == expected, std::string("the file run on ") + target + " reported " +
                                            fuzz::joined(window.memo) + ", expected " +
                                            fuzz::joined(expected));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    emptyFile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Case c;
    c.skipSpaces = (data[0] & 1) != 0;
    c.interrupted = (data[0] & 2) != 0;
    // 20 000 bytes pass 255 vectors of 64 bytes, where byte counters must be widened; 270 000
    // bytes pass 4096 steps of 32 units, where the UTF-16 counters must be. Both take two
    // option bits, so that most inputs stay short and fast.
    const bool repeat = (data[0] & 0x84) == 0x84;
    const bool huge = repeat && (data[0] & 0x40) != 0;
    const std::size_t sizeBytes = std::min<std::size_t>((data[0] >> 3) & 7, size - 1);
    for (std::size_t i = 0; i < sizeBytes; ++i)
        c.sizes.push_back(stretchSize(data[1 + i]));

    c.unit.assign(data + 1 + sizeBytes, data + size);
    if (repeat && c.unit.size() % 2 == 1)
        c.unit.insert(c.unit.end(), data + 1 + sizeBytes, data + size);
    c.text = repeated(c.unit, !repeat ? 0 : huge ? 270000 : 20000);
    c.copies = c.unit.empty() ? 0 : c.text.size() / c.unit.size();
    c.stretches = split(c.text.size(), c.sizes);
    c.units = unitsOf(c.text);
    if (!huge) {
        c.valid = text::isValidUtf8Reference(c.text.data(), c.text.size());
        c.prefixValid = wellFormedPrefixes(c.text.data(), c.text.size());
        FUZZ_CHECK(c.valid == c.prefixValid.back(), "isValidUtf8Reference says " +
                                                        std::to_string(c.valid) +
                                                        " against the decoding");
    }

    const std::vector<text::KernelTarget> targets = text::supportedKernelTargets();
    for (const text::KernelTarget& target : targets) {
        text::useKernelTarget(target.bits);
        checkTextTallies(c, target.name);
        checkUtf16(c, target.name);
        if (!huge) {
            checkUtf8(c, target.name);
            checkFileRun(c, target.name);
        } else if (&target == &targets.front()) {
            // The one text long enough for a file read by two threads; on the best target
            // alone, as a run over it is slow.
            checkFileRun(c, target.name);
        }
    }
    text::useKernelTarget(0);
    return 0;
}
