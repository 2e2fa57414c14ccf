// The counting kernels, fed the way a file feeds them: in stretches of any length.
//
// Input layout: byte 0 holds the options (bit 0: spaces do not count; bit 1: every read is
// first interrupted by EINTR; bits 2 and 7: the text is repeated up to 20 KB, or with bit 6
// also set up to 270 KB, past the points where the vector counters must be widened; bits 3..5:
// how many stretch-size bytes follow). The stretch sizes are used in turn until the text is used up;
// with none, the whole text is one stretch. The remaining bytes are the text.
//
// A repeated text only repeats what its first stretches already showed, so the checks stretch
// by stretch stop after the first 8 KB; the whole-text checks and the run see all of it.

#include "FuzzSupport.h"

#include "count/CountRun.h"
#include "count/Kernel.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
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

std::string tallyText(const count::ByteTally& t)
{
    return "{breaks " + std::to_string(t.breaks) + ", space " + std::to_string(t.space) +
           ", continuation " + std::to_string(t.continuation) + ", nonAscii " +
           std::to_string(t.nonAscii) + "}";
}

std::string tallyText(const count::Utf16Tally& t)
{
    return "{breaks " + std::to_string(t.breaks) + ", space " + std::to_string(t.space) +
           ", pairs " + std::to_string(t.pairs) + ", nul " + std::to_string(t.nul) + "}";
}

std::string at(std::size_t begin, std::size_t size)
{
    return " for the stretch [" + std::to_string(begin) + ", " + std::to_string(begin + size) + ")";
}

// Well-formed UTF-8 by decoding: each sequence's code point must need exactly its length and be
// neither a surrogate nor past U+10FFFF. The library's reference shares its state machine with
// the validator's byte-at-a-time part, so a fault there would pass unseen without this.
QUORVIX_FUZZ_PLAIN bool isWellFormedUtf8(const unsigned char* text, std::size_t size)
{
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
            return false;
        }
        if (size - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((text[i + k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (text[i + k] & 0x3F);
        }
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kLeast[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

// Whole copies of the input until the text is at least that long.
QUORVIX_FUZZ_PLAIN std::vector<unsigned char> repeated(const std::vector<unsigned char>& input,
                                                       std::size_t atLeast)
{
    if (input.empty() || input.size() >= atLeast)
        return input;
    const std::size_t total = (atLeast + input.size() - 1) / input.size() * input.size();
    std::vector<unsigned char> text(total);
    std::memcpy(text.data(), input.data(), input.size());
    for (std::size_t filled = input.size(); filled < total; filled *= 2)
        std::memcpy(text.data() + filled, text.data(), std::min(filled, total - filled));
    return text;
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
    std::size_t end = 0;
    while (end < bytes.size() && bytes[end] != 0x1A)
        ++end;
    const unsigned char* text = bytes.data();
    bool high = false;
    for (std::size_t i = 0; i < end; ++i)
        high = high || text[i] >= 0x80;
    const bool characters = high && count::isValidUtf8Reference(text, end);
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
    const bool skipSpaces = (data[0] & 1) != 0;
    const bool interrupted = (data[0] & 2) != 0;
    // 20 000 bytes pass 255 vectors of 64 bytes, where byte counters must be widened; 270 000
    // bytes pass 4096 steps of 32 units, where the UTF-16 counters must be.
    // Both take two option bits, so that most inputs stay short and fast.
    const std::size_t repeatTo = (data[0] & 0x84) != 0x84 ? 0
                                 : (data[0] & 0x40) == 0  ? 20000
                                                          : 270000;
    const std::size_t sizeBytes = std::min<std::size_t>((data[0] >> 3) & 7, size - 1);
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < sizeBytes; ++i)
        sizes.push_back(stretchSize(data[1 + i]));

    const std::vector<unsigned char> input(data + 1 + sizeBytes, data + size);
    const std::vector<unsigned char> text = repeated(input, repeatTo);
    const std::vector<Stretch> stretches = split(text.size(), sizes);

    // Byte tallies: every variant on every checked stretch, the checked stretches adding up,
    // and every variant on the whole text.
    const std::vector<count::ByteTallyVariant> variants = count::byteTallyVariants();
    count::ByteTally sum;
    count::Utf8Validator validator;
    std::size_t validUpTo = 0; // end of the longest checked prefix that is valid UTF-8
    int prefixChecks = 0;
    std::size_t checkedEnd = 0;
    for (const auto& [begin, n] : stretches) {
        if (begin >= kCheckedBytes) {
            validator.feed(text.data() + begin, n);
            continue;
        }
        checkedEnd = begin + n;
        const auto copy = exactCopy(text.data() + begin, n);
        const count::ByteTally expected = count::tallyBytesReference(copy.get(), n);
        for (const count::ByteTallyVariant& v : variants) {
            const count::ByteTally got = v.tally(copy.get(), n);
            FUZZ_CHECK(got == expected, std::string(v.name) + " gave " + tallyText(got) +
                                            " against " + tallyText(expected) + at(begin, n));
        }
        const count::ByteTally chosen = count::tallyBytes(copy.get(), n);
        FUZZ_CHECK(chosen == expected, "tallyBytes gave " + tallyText(chosen) + " against " +
                                           tallyText(expected) + at(begin, n));
        sum += expected;

        validator.feed(copy.get(), n);
        // A prefix is valid exactly when it is the last valid prefix plus valid bytes, so each
        // check reads only what came since; after many failures the checks stop, to stay linear.
        if (prefixChecks < 64) {
            ++prefixChecks;
            const std::size_t end = begin + n;
            const bool valid =
                count::isValidUtf8Reference(text.data() + validUpTo, end - validUpTo);
            if (valid)
                validUpTo = end;
            FUZZ_CHECK(validator.complete() == valid,
                       "Utf8Validator complete() is " + std::to_string(validator.complete()) +
                           " after the prefix [0, " + std::to_string(end) + ")");
        }
    }
    if (stretches.size() > 1) {
        const count::ByteTally checked = count::tallyBytesReference(text.data(), checkedEnd);
        FUZZ_CHECK(sum == checked, "stretch tallies add up to " + tallyText(sum) + " against " +
                                       tallyText(checked));
    }
    const auto all = exactCopy(text.data(), text.size());
    // A repeated text is whole copies of the input, so its tally is theirs added up, which
    // spares a slow pass.
    count::ByteTally whole;
    if (text.size() == input.size()) {
        whole = count::tallyBytesReference(all.get(), text.size());
    } else {
        const count::ByteTally once = count::tallyBytesReference(input.data(), input.size());
        for (std::size_t copies = text.size() / input.size(); copies > 0; --copies)
            whole += once;
    }
    for (const count::ByteTallyVariant& v : variants) {
        const count::ByteTally got = v.tally(all.get(), text.size());
        FUZZ_CHECK(got == whole, std::string(v.name) + " gave " + tallyText(got) + " against " +
                                     tallyText(whole) + " for the whole text");
    }
    const bool valid = count::isValidUtf8Reference(text.data(), text.size());
    FUZZ_CHECK(valid == isWellFormedUtf8(text.data(), text.size()),
               "isValidUtf8Reference says " + std::to_string(valid) + " against the decoding");
    FUZZ_CHECK(validator.complete() == valid,
               "Utf8Validator fed in stretches says " + std::to_string(validator.complete()) +
                   ", the reference " + std::to_string(valid));
    FUZZ_CHECK(!validator.broken() || !valid, "Utf8Validator broken on valid text");
    count::Utf8Validator once;
    once.feed(all.get(), text.size());
    FUZZ_CHECK(once.complete() == valid, "Utf8Validator fed at once says " +
                                             std::to_string(once.complete()) + ", the reference " +
                                             std::to_string(valid));

    // The same bytes as UTF-16 units, whole and in the same stretches.
    const std::size_t unitCount = text.size() / 2;
    std::unique_ptr<char16_t[]> units(new char16_t[unitCount]);
    for (std::size_t i = 0; i < unitCount; ++i)
        units[i] = static_cast<char16_t>(text[2 * i] | (text[2 * i + 1] << 8));
    const std::vector<count::Utf16TallyVariant> variants16 = count::utf16TallyVariants();
    const auto checkUnits = [&variants16](const char16_t* u, std::size_t n,
                                          const std::string& where) {
        const count::Utf16Tally expected = count::tallyUtf16Reference(u, n);
        for (const count::Utf16TallyVariant& v : variants16) {
            const count::Utf16Tally got = v.tally(u, n);
            FUZZ_CHECK(got == expected, std::string(v.name) + " UTF-16 tally gave " +
                                            tallyText(got) + " against " + tallyText(expected) +
                                            where);
        }
        const count::Utf16Tally got = count::tallyUtf16(u, n);
        FUZZ_CHECK(got == expected,
                   "tallyUtf16 gave " + tallyText(got) + " against " + tallyText(expected) + where);
        const std::size_t nul = firstNul(u, n);
        const std::size_t found = count::findNul16(u, n);
        FUZZ_CHECK(found == nul, "findNul16 gave " + std::to_string(found) + " against " +
                                     std::to_string(nul) + where);
    };
    checkUnits(units.get(), unitCount, " for the whole text");
    for (const auto& [begin, n] : split(unitCount, sizes)) {
        if (begin >= kCheckedBytes / 2)
            break;
        std::unique_ptr<char16_t[]> copy(new char16_t[n]);
        if (n > 0)
            std::memcpy(copy.get(), units.get() + begin, n * sizeof(char16_t));
        checkUnits(copy.get(), n, " in units" + at(begin, n));
    }

    // A whole run over the text as a file, read in the same stretches.
    fuzz::ScriptedWindow window;
    window.file = true;
    window.passSpace = skipSpaces;
    window.name = emptyFile().name();
    fuzz::ScriptedClipboard clipboard;
    count::RunIo io;
    io.tickInterval = std::chrono::nanoseconds(0);
    std::size_t next = 0;
    std::size_t offset = 0;
    bool interruptNow = interrupted;
    io.read = [&](int, void* buffer, std::size_t capacity) -> ssize_t {
        if (interruptNow) {
            interruptNow = false;
            errno = EINTR;
            return -1;
        }
        interruptNow = interrupted;
        if (next == stretches.size())
            return 0;
        const auto [begin, n] = stretches[next];
        const std::size_t give = std::min(n - (offset - begin), capacity);
        std::memcpy(buffer, text.data() + offset, give);
        offset += give;
        if (offset == begin + n)
            ++next;
        return static_cast<ssize_t>(give);
    };
    count::runCount(window, clipboard, count::Separators{}, io);
    const std::vector<std::string> expected{
        count::lines::kFile + window.name,
        count::lines::kFound + count::formatCount(expectedFileCount(text, skipSpaces))};
    FUZZ_CHECK(window.memo == expected, "the file run reported " + fuzz::joined(window.memo) +
                                            ", expected " + fuzz::joined(expected));
    return 0;
}
