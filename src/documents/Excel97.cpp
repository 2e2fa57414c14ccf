#include "documents/Excel97.h"

#include "documents/CompoundText.h"
#include "documents/RtfCodePage.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace documents {

namespace {

// The records of a workbook stream (BIFF5 and BIFF8) that the reader looks at.
enum Record : std::uint16_t {
    kFormula = 0x0006,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kCodePage = 0x0042,
    kBoundSheet = 0x0085,
    kRString = 0x00D6,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kLabel = 0x0204,
    kString = 0x0207,
    kBof = 0x0809,
    kEof = 0x000A,
};

// As for a spreadsheet in XML: the uses of the first 2 Mi shared strings are tallied, any
// string past them (more than any real workbook holds) is given once.
constexpr std::size_t kMaxTallied = 2 * 1024 * 1024;

class WorkbookReader
{
public:
    WorkbookReader(CompoundFile& file, CompoundStream& stream, std::int64_t fileSize,
                   TextSink& sink)
        : m_in(stream, "Excel workbook"), m_out(sink, file, fileSize)
    {
    }

    void run()
    {
        if (!nextRecord() || m_type != kBof || m_length < 4)
            m_in.damaged("no beginning of a workbook");
        const std::uint16_t version = readLe16(m_body);
        if (version != 0x0600 && version != 0x0500)
            throw DocumentError(reasons::kUnreadable, "Excel workbook: older than Excel 5");
        m_biff8 = version == 0x0600;

        // The cells first: their own strings are given as they come, the shared strings they
        // use are tallied and given afterwards, each as often as cells show it.
        std::optional<std::int64_t> sstAt;
        bool stringFollows = false;
        int open = 1; // the globals and each sheet, and charts inside sheets, begin and end
        while (nextRecord()) {
            switch (m_type) {
            case kBof:
                ++open;
                break;
            case kEof:
                open = std::max(0, open - 1);
                break;
            case kFilePass:
                throw DocumentError(reasons::kEncrypted, "Excel workbook: encrypted");
            case kCodePage:
                if (!m_biff8 && m_length >= 2)
                    usePage(readLe16(m_body));
                break;
            case kBoundSheet:
                if (m_length >= 4)
                    m_sheets.push_back(readLe32(m_body));
                break;
            case kSst:
                if (m_biff8 && !sstAt) {
                    sstAt = m_recordAt;
                    if (skipToSheets())
                        open = 0; // the globals' end lay among what was skipped
                }
                break;
            case kLabelSst:
                if (m_biff8 && m_length >= 10)
                    tally(readLe32(m_body + 6));
                break;
            case kLabel:
            case kRString:
                cellString(6);
                break;
            case kFormula:
                // A cached result of text: a STRING record after the formula holds it.
                stringFollows =
                    m_length >= 14 && m_body[6] == 0 && m_body[12] == 0xFF && m_body[13] == 0xFF;
                break;
            case kString:
                if (stringFollows)
                    cellString(0);
                stringFollows = false;
                break;
            default:
                break;
            }
            m_out.pace();
        }
        // What follows the last end (Excel pads the stream with zeros) is nothing; a stream
        // that stops inside a sheet was cut short.
        if (open > 0)
            m_in.damaged("cut short");
        if (sstAt && m_tallied > 0)
            sharedStrings(*sstAt);
        m_out.finish();
    }

private:
    // The next record, its body whole; false at the stream's end.
    bool nextRecord()
    {
        if (m_in.left() < 4) {
            m_in.skip(m_in.left());
            return false;
        }
        m_recordAt = m_in.position();
        const unsigned char* header = m_in.take(4);
        m_type = readLe16(header);
        m_length = readLe16(header + 2);
        m_body = m_in.take(m_length);
        m_at = 0;
        return true;
    }

    // Moves from the shared strings to the first sheet, which the globals' sheet list says
    // where to find, so that the strings are read once, after the cells: false, and nothing
    // moved, when no sheet begins there.
    bool skipToSheets()
    {
        std::optional<std::int64_t> first;
        for (const std::uint32_t at : m_sheets)
            if (at > m_recordAt && (!first || at < *first))
                first = at;
        const std::int64_t here = m_in.position();
        if (!first || *first > m_in.size() - 4)
            return false;
        m_in.seek(*first);
        if (readLe16(m_in.peek(4)) == kBof)
            return true;
        m_in.seek(here);
        return false;
    }

    // Moves on to the CONTINUE record that carries the current one on; false when the next
    // record is another. The progress is told here, a record of the strings at a time, and as
    // the text is given out, rather than once a string.
    bool continued()
    {
        if (m_in.left() < 4 || readLe16(m_in.peek(4)) != kContinue)
            return false;
        nextRecord();
        m_out.pace();
        return true;
    }

    // Bytes of a record and those that continue it, read as one.
    std::uint8_t byte()
    {
        while (m_at == m_length)
            if (!continued())
                m_in.damaged("a string cut short");
        return m_body[m_at++];
    }

    // A number of n bytes (2 or 4), little-endian, that may run on into a CONTINUE record.
    std::uint32_t number(std::size_t n)
    {
        std::uint32_t value = 0;
        if (m_length - m_at >= n) {
            for (std::size_t i = 0; i < n; ++i)
                value |= std::uint32_t(m_body[m_at + i]) << (8 * i);
            m_at += n;
            return value;
        }
        for (std::size_t i = 0; i < n; ++i)
            value |= std::uint32_t(byte()) << (8 * i);
        return value;
    }

    void skipBytes(std::uint64_t n)
    {
        while (n > 0) {
            while (m_at == m_length)
                if (!continued())
                    m_in.damaged("a string cut short");
            const std::size_t step =
                static_cast<std::size_t>(std::min<std::uint64_t>(n, m_length - m_at));
            m_at += step;
            n -= step;
        }
    }

    void tally(std::uint32_t index)
    {
        if (index >= kMaxTallied)
            return;
        if (index >= m_tallied) {
            // Grown in steps, not a string at a time: the cells mostly name the next string.
            if (index >= m_uses.size())
                m_uses.resize(std::min<std::size_t>(
                    kMaxTallied, std::max<std::size_t>(index + 1, 2 * m_uses.size())));
            m_tallied = index + 1;
        }
        if (m_uses[index] != UINT32_MAX)
            ++m_uses[index];
    }

    // The string of a cell, at that offset in the record's body, and the line feed after it.
    void cellString(std::size_t at)
    {
        if (at + 2 > m_length)
            return;
        m_at = at;
        if (m_biff8) {
            readString(1);
        } else {
            const std::size_t length =
                std::min<std::size_t>(readLe16(m_body + at), m_length - at - 2);
            putInPage(m_body + at + 2, length);
            m_out.put(u'\n');
        }
    }

    // A BIFF8 string at m_at: its length, its flags, then its characters, 8-bit (their high
    // byte zero) or 16-bit, told again by a flags byte at the start of each record that
    // continues them; then the formatting runs and phonetic data its flags announce. Given
    // out times times, each followed by a line feed.
    void readString(std::uint32_t times)
    {
        std::uint32_t length;
        std::uint8_t flags;
        if (m_length - m_at >= 3) {
            length = readLe16(m_body + m_at);
            flags = m_body[m_at + 2];
            m_at += 3;
        } else {
            length = number(2);
            flags = byte();
        }
        const std::uint32_t runs = (flags & 0x08) ? number(2) : 0;
        const std::uint32_t phonetic = (flags & 0x04) ? number(4) : 0;
        // Most strings lie whole in their record and are given once.
        if (const std::size_t bytes = (flags & 0x01) ? 2 * std::size_t(length) : length;
            times == 1 && bytes <= m_length - m_at) {
            if (flags & 0x01)
                m_out.putLittleEndian(m_body + m_at, length);
            else
                m_out.putLatin1(m_body + m_at, length);
            m_out.put(u'\n');
            m_at += bytes;
            if (runs != 0 || phonetic != 0)
                skipBytes(std::uint64_t(runs) * 4 + phonetic);
            return;
        }
        if (times > 1)
            m_copy.clear();
        while (length > 0) {
            if (m_at == m_length) {
                if (!continued())
                    m_in.damaged("a string cut short");
                if (m_length > 0) // an empty record carries not even the flags on
                    flags = m_body[m_at++];
                continue;
            }
            const bool wide = (flags & 0x01) != 0;
            const std::size_t fits = wide ? (m_length - m_at) >> 1 : m_length - m_at;
            const std::size_t n = std::min<std::size_t>(length, fits);
            if (n == 0)
                m_in.damaged("a character split between records");
            const unsigned char* chars = m_body + m_at;
            if (times == 1) {
                if (wide)
                    m_out.putLittleEndian(chars, n);
                else
                    m_out.putLatin1(chars, n);
            } else if (times > 1) {
                const std::size_t at = m_copy.size();
                if (wide) {
                    m_copy.resize(at + n);
                    for (std::size_t i = 0; i < n; ++i)
                        m_copy[at + i] = static_cast<char16_t>(readLe16(chars + 2 * i));
                } else {
                    m_copy.resize(at + n + StreamReader::kSlack);
                    widenLatin1(chars, n, m_copy.data() + at);
                    m_copy.resize(at + n);
                }
            }
            m_at += wide ? 2 * n : n;
            length -= static_cast<std::uint32_t>(n);
        }
        if (times == 1) {
            m_out.put(u'\n');
        } else {
            for (std::uint32_t i = 0; i < times; ++i) {
                m_out.put(m_copy.data(), m_copy.size());
                m_out.put(u'\n');
                m_out.pace();
            }
        }
        if (runs != 0 || phonetic != 0)
            skipBytes(std::uint64_t(runs) * 4 + phonetic);
    }

    // The shared string table, its strings given as often as the cells use them.
    void sharedStrings(std::int64_t at)
    {
        m_in.seek(at);
        if (!nextRecord() || m_type != kSst || m_length < 8)
            m_in.damaged("no shared string table");
        const std::uint32_t unique = readLe32(m_body + 4);
        m_at = 8;
        for (std::uint32_t index = 0; index < unique; ++index) {
            // No cell uses a string past the last one tallied.
            if (index >= m_tallied && m_tallied < kMaxTallied)
                break;
            if (m_at == m_length && !continued())
                break; // fewer strings than the table claims
            readString(index >= kMaxTallied ? 1 : m_uses[index]);
        }
    }

    // An Excel 5 or 95 workbook's 8-bit text is in the page its CODEPAGE record names.
    void usePage(std::uint16_t page)
    {
        // 1200 is UTF-16, which these versions never use for cells; 32768 is the Mac's Roman.
        const int windowsPage = page == 32768 ? 10000 : page == 1200 ? 1252 : page;
        m_page = std::make_unique<rtf::CodePage>(rtf::supportedPage(windowsPage));
    }

    void putInPage(const unsigned char* bytes, std::size_t n)
    {
        if (!m_page)
            usePage(1252);
        for (std::size_t i = 0; i < n; ++i) {
            char32_t c = m_page->single(bytes[i]);
            if (c == rtf::kLeadByte)
                c = i + 1 < n ? m_page->sequence(bytes + i++, 2) : rtf::kReplacement;
            if (c == rtf::kLeadByte || c >= 0x110000)
                c = rtf::kReplacement;
            if (c >= 0x10000) {
                m_out.put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                m_out.put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                m_out.put(static_cast<char16_t>(c));
            }
        }
    }

    StreamReader m_in;
    UnitOutput m_out;
    bool m_biff8 = true;
    std::int64_t m_recordAt = 0;
    std::uint16_t m_type = 0;
    std::size_t m_length = 0;
    const unsigned char* m_body = nullptr;
    std::size_t m_at = 0;                // the next byte of the body to read
    std::vector<std::uint32_t> m_sheets; // where each sheet begins in the stream
    std::vector<std::uint32_t> m_uses;   // of each shared string, by its index
    std::size_t m_tallied = 0;           // past the last string a cell uses
    std::u16string m_copy;               // a shared string that several cells show
    std::unique_ptr<rtf::CodePage> m_page;
};

} // namespace

bool holdsWorkbook(const CompoundFile& file)
{
    return file.has("Workbook") || file.has("Book");
}

void readWorkbook(CompoundFile& file, std::int64_t fileSize, TextSink& sink)
{
    // Excel 97 and later saving for Excel 5 as well keep both streams: the newer is read.
    CompoundStream stream = file.open(file.has("Workbook") ? "Workbook" : "Book");
    WorkbookReader(file, stream, fileSize, sink).run();
}

} // namespace documents
