#include "count/TextSources.h"

#include "count/Kernel.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <new>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace count {

SourceError::SourceError(const std::string& what, int error)
    : std::runtime_error(what + ": " + std::strerror(error)), m_error(error)
{
}

namespace {

bool holdsNul(const std::string& name)
{
    return name.find('\0') != std::string::npos;
}

} // namespace

std::int64_t FileSizeOf(const std::string& name)
{
    struct stat st;
    if (name.empty() || holdsNul(name) || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return st.st_size;
}

TextFileReader::TextFileReader(const std::string& name, ReaderIo io)
    // Page-aligned: the kernel copies into it and the vector loops read it a cache line at a
    // time; a misaligned buffer splits every load across two lines.
    : m_io(std::move(io)),
      m_buffer(static_cast<unsigned char*>(std::aligned_alloc(4096, kBlockSize)))
{
    if (!m_buffer)
        throw std::bad_alloc();
    if (!m_io.read)
        m_io.read = ::read;
    struct stat st;
    if (name.empty()) {
        // A terminal or /dev/null is no text someone handed us: such a program has no input.
        if (::fstat(STDIN_FILENO, &st) != 0)
            throw SourceError("standard input", errno);
        if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode))
            throw SourceError("standard input", ENOTSUP);
        m_fd = STDIN_FILENO;
    } else {
        // A name cut at a NUL would open some other file.
        if (holdsNul(name))
            throw SourceError("file name", EINVAL);
        // Non-blocking, so opening a FIFO with no writer yet returns at once.
        m_fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0)
            throw SourceError(name, errno);
        m_ownsFd = true;
        const int error = ::fstat(m_fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
        if (error != 0) {
            ::close(m_fd);
            throw SourceError(name, error);
        }
    }
    m_stream = !S_ISREG(st.st_mode);
}

void TextFileReader::AlignedFree::operator()(unsigned char* p) const
{
    std::free(p);
}

TextFileReader::~TextFileReader()
{
    if (m_ownsFd && m_fd >= 0)
        ::close(m_fd);
}

void TextFileReader::waitForData()
{
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, m_io.waitSliceMs);
        if (ready > 0)
            return;
        if (ready < 0 && errno != EINTR)
            throw SourceError("poll", errno);
        if (m_io.idle)
            m_io.idle();
    }
}

std::span<const unsigned char> TextFileReader::nextBlock()
{
    while (!m_ended) {
        // Pipes and FIFOs are waited on in slices, so the window lives while no data comes.
        if (m_stream)
            waitForData();
        ssize_t n = m_io.read(m_fd, m_buffer.get(), kBlockSize);
        if (n < 0) {
            if (errno == EINTR || (m_stream && (errno == EAGAIN || errno == EWOULDBLOCK)))
                continue;
            m_ended = true;
            if (errno == EPIPE)
                break; // the writer went away: that is the end of its text
            throw SourceError("read", errno);
        }
        if (n == 0) {
            m_ended = true;
            break;
        }
        return {m_buffer.get(), static_cast<std::size_t>(n)};
    }
    return {};
}

void TextFileReader::close()
{
    if (!m_ownsFd || m_fd < 0)
        return;
    const int fd = m_fd;
    m_fd = -1;
    // Linux releases the descriptor even when close reports an error, so it counts as closed.
    if (::close(fd) != 0 && errno != EINTR)
        throw SourceError("close", errno);
}

namespace {

class Converter
{
public:
    Converter() : m_cd(::iconv_open("CP1251", "UTF-16LE"))
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw SourceError("iconv_open", errno);
    }
    ~Converter() { ::iconv_close(m_cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Appends the conversion of units to out: a code point the code page lacks, or a lone
    // surrogate, becomes "?". Returns how many bytes it appended.
    std::size_t convert(std::u16string_view units, std::string& out)
    {
        const std::size_t before = out.size();
        out.resize(before + units.size());
        char* in = const_cast<char*>(reinterpret_cast<const char*>(units.data()));
        std::size_t inLeft = units.size() * sizeof(char16_t);
        char* outPtr = out.data() + before;
        std::size_t outLeft = units.size();
        ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            if (::iconv(m_cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1))
                break;
            if (errno != EILSEQ && errno != EINVAL)
                throw SourceError("iconv", errno);
            const std::size_t at = units.size() - inLeft / sizeof(char16_t);
            const std::size_t skip = (startsSurrogatePair(units, at) ? 2 : 1) * sizeof(char16_t);
            in += skip;
            inLeft -= skip;
            *outPtr++ = '?';
            --outLeft;
        }
        out.resize(out.size() - outLeft);
        return out.size() - before;
    }

private:
    iconv_t m_cd;
};

} // namespace

std::string clipboardToAnsi(std::u16string_view text)
{
    const std::u16string_view whole = text.substr(0, text.find(u'\0'));
    std::string out;
    out.reserve(whole.size());
    Converter converter;
    // glibc drops some code points (the tag characters among them) without a word; a stretch
    // that comes out short is converted again one code point at a time, so each gives a byte.
    constexpr std::size_t kStretch = 4096;
    for (std::size_t begin = 0; begin < whole.size();) {
        const std::size_t end = stretchEnd(whole, begin, kStretch);
        const std::u16string_view stretch = whole.substr(begin, end - begin);
        const std::size_t codePoints =
            stretch.size() - tallyUtf16(stretch.data(), stretch.size()).pairs;
        const std::size_t before = out.size();
        if (converter.convert(stretch, out) != codePoints) {
            out.resize(before);
            for (std::size_t i = 0; i < stretch.size();) {
                const std::size_t n = startsSurrogatePair(stretch, i) ? 2 : 1;
                const std::size_t at = out.size();
                if (converter.convert(stretch.substr(i, n), out) != 1) {
                    out.resize(at);
                    out.push_back('?');
                }
                i += n;
            }
        }
        begin = end;
    }
    return out;
}

} // namespace count
