#pragma once
// What every reader of compound files must keep to on any bytes: it returns or throws its own
// errors, nothing else; what it gives out is valid UTF-8; a file it leaves to be counted as text
// gave out nothing first; its progress never runs backwards or past the file's size.

#include "FuzzSupport.h"
#include "documents/DocumentTestSupport.h"
#include "documents/WordBinary.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Checks UTF-8 as it comes, in stretches that may end inside a character.
class CheckingSink : public documents::TextSink
{
public:
    explicit CheckingSink(std::int64_t size) : m_size(size) {}

    void text(std::string_view utf8) override
    {
        m_given += utf8.size();
        for (const char c : utf8)
            feed(static_cast<unsigned char>(c));
    }

    void progress(std::int64_t done, std::int64_t total) override
    {
        FUZZ_CHECK(total == m_size, "total " + std::to_string(total));
        FUZZ_CHECK(done >= m_done && done <= total,
                   std::to_string(m_done) + " then " + std::to_string(done));
        m_done = done;
    }

    bool complete() const { return m_valid && m_need == 0; }
    bool valid() const { return m_valid; }
    std::size_t given() const { return m_given; }
    std::size_t offset() const { return m_offset; }

private:
    void feed(unsigned char b)
    {
        ++m_offset;
        if (!m_valid)
            return;
        if (m_need > 0) {
            m_valid = b >= m_low && b <= m_high;
            m_low = 0x80;
            m_high = 0xBF;
            --m_need;
            return;
        }
        if (b < 0x80)
            return;
        m_low = 0x80;
        m_high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            m_need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            m_need = 2;
            m_low = b == 0xE0 ? 0xA0 : 0x80;
            m_high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            m_need = 3;
            m_low = b == 0xF0 ? 0x90 : 0x80;
            m_high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            m_valid = false;
        }
    }

    std::int64_t m_size;
    std::int64_t m_done = 0;
    std::size_t m_given = 0;
    std::size_t m_offset = 0;
    int m_need = 0;
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
    bool m_valid = true;
};

// Reads the bytes as a compound file and checks what came out.
inline void checkCompoundFile(std::string bytes)
{
    const auto size = static_cast<std::int64_t>(bytes.size());
    documents::test::MemoryInput input(std::move(bytes));
    CheckingSink sink(size);
    bool read = false;
    try {
        documents::readCompoundFile(input, sink);
        read = true;
    } catch (const documents::DocumentError&) {
    } catch (const documents::NotADocument&) {
        FUZZ_CHECK(sink.given() == 0, std::to_string(sink.given()) + " bytes before NotADocument");
    }
    FUZZ_CHECK(sink.valid(), "invalid UTF-8 near byte " + std::to_string(sink.offset()));
    if (read)
        FUZZ_CHECK(sink.complete(), "text ends inside a character");
}

} // namespace fuzz
