#pragma once

#include "text/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// How a document reader hands the count its text: the reader reads an Input and pushes what it
// finds to a TextSink, which the count implements; the readers never see the count, nor the
// count a reader.

namespace text {

// A document that cannot be counted. reason() is a line for the report, or empty; what() is
// for the developer and is never shown.
class DocumentError : public std::runtime_error
{
public:
    DocumentError(std::string reason, const std::string& detail)
        : std::runtime_error(detail), m_reason(std::move(reason))
    {
    }
    const std::string& reason() const { return m_reason; }

private:
    std::string m_reason;
};

// The file is not a document the reader knows after all (a zip of pictures, an Excel 97
// workbook): it is counted as a text file instead. Thrown before any text is given out.
class NotADocument : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The bytes of a document file. Errors of the system throw (any std::exception).
class Input
{
public:
    virtual ~Input() = default;
    // The size in bytes of a file read at offsets, or -1 for a stream (a pipe, a FIFO, standard
    // input), which only read() can take, in order.
    virtual std::int64_t size() const = 0;
    // Up to size bytes at offset into buffer; fewer only at the end of the file. For a file
    // read at offsets only.
    virtual std::size_t readAt(std::int64_t offset, unsigned char* buffer, std::size_t size) = 0;
    // The next bytes in order, from the first byte of the file on; 0 at its end.
    virtual std::size_t read(unsigned char* buffer, std::size_t size) = 0;
    // A name the system opens the same file by, for a library that opens files itself; empty
    // for a stream.
    virtual std::string path() const = 0;
};

// Where a reader puts the text it finds, in document order, and how it keeps the window live.
class TextSink
{
public:
    virtual ~TextSink() = default;
    // Text as UTF-8, in stretches of any size (a stretch may end inside a character). Paragraph,
    // line, cell, page and slide breaks come as '\n'; tabs as '\t'.
    virtual void text(std::string_view utf8) = 0;
    // Text as UTF-16 units in this machine's byte order, in stretches of any size. A lone
    // surrogate is one character, as U+FFFD would be. A stretch may end between the two halves
    // of a surrogate pair; one that ends in a high surrogate is followed by another UTF-16
    // stretch, so the text never ends in one. By default the units go on to text() as UTF-8.
    virtual void textUtf16(std::u16string_view units);
    // How far the reader is: done of total (bytes of the file consumed, or pages). Called at
    // least every 64 KiB read or given out and between any two steps that may take a
    // millisecond or more. May throw to stop the reader (the window was closed); a reader lets
    // that pass, releasing what it holds.
    virtual void progress(std::int64_t done, std::int64_t total) = 0;

private:
    // A high surrogate that ended the last UTF-16 stretch, for the default conversion.
    char16_t m_high = 0;
};

inline void TextSink::textUtf16(std::u16string_view units)
{
    char buffer[16 * 1024];
    std::size_t size = 0;
    for (const char16_t u : units) {
        if (size + 8 > sizeof buffer) {
            text(std::string_view(buffer, size));
            size = 0;
        }
        if (m_high != 0) {
            const char16_t high = m_high;
            m_high = 0;
            if ((u & 0xFC00) == 0xDC00) {
                size += encodeUtf8(0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00), buffer + size);
                continue;
            }
            size += encodeUtf8(0xFFFD, buffer + size);
        }
        if ((u & 0xFC00) == 0xD800)
            m_high = u;
        else
            size += encodeUtf8(u, buffer + size); // a lone low surrogate becomes U+FFFD
    }
    if (size > 0)
        text(std::string_view(buffer, size));
}

} // namespace text
