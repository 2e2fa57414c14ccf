#pragma once

#include <cstddef>

namespace platform {

// The bytes of a Windows code page (1251, 932, 20866, ...) as Unicode code points, by the
// system's own converter.
class CodePageDecoder
{
public:
    // A character of the page begun by the bytes and not finished yet.
    static constexpr char32_t kIncomplete = 0xFFFFFFFE;
    // Bytes that make no character of the page, or more than one.
    static constexpr char32_t kInvalid = 0xFFFD;

    // The decoder of the page by that number; available() is false when the system has none.
    explicit CodePageDecoder(int page);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    bool available() const { return m_converter != nullptr; }
    // The one character size bytes make, from a clean start: kIncomplete or kInvalid else.
    char32_t decode(const unsigned char* bytes, std::size_t size);

private:
    void* m_converter = nullptr;
};

} // namespace platform
