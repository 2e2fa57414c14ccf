/*
 * Builds the benchmark's input texts and works out the count expected for each. The constructor
 * repeats a sample line into one block per encoding, writes the wanted files from those blocks and
 * keeps each file's path and count. The clipboard text is put together only when first asked for.
 * File and clipboard counts both come from expectedCount, and the lookups throw std::out_of_range
 * for an input that was not prepared.
 */
#include "Texts.h"

#include "RawReads.h"
#include "support/ClipboardToAnsi.h"
#include "support/KernelReferences.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace bench {

namespace {

// In UTF-8 the 46 Cyrillic letters take two bytes each, so these 70 UTF-16 units become 116 bytes.
const char16_t kRussianLine[] =
    u"Съешь же ещё этих мягких французских булок, да выпей чаю. 0123456789\r\n";
const char kAsciiLine[] = "The quick brown fox jumps over the lazy dog, 0123456789 times.\r\n";

std::string utf8Of(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

// A block of whole lines, about 1 MiB, repeated to the size asked for (cut at the end).
std::string blockOf(const std::string& line)
{
    std::string block;
    while (block.size() < (1u << 20))
        block += line;
    return block;
}

} // namespace

std::int64_t expectedCount(const std::string& bytes, bool utf8)
{
    const text::ByteTally t = text::tallyBytesReference(
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // In UTF-8 only a character's first byte counts: "Съешь" is 10 bytes less 5 continuation
    // bytes, so 5.
    return static_cast<std::int64_t>(bytes.size() - t.breaks - t.space -
                                     (utf8 ? t.continuation : 0));
}

QString clipboardTextOf(std::uint64_t chars)
{
    QString text;
    text.reserve(static_cast<qsizetype>(chars));
    const QString line = QString::fromUtf16(kRussianLine);
    while (static_cast<std::uint64_t>(text.size()) + line.size() <= chars)
        text += line;
    // Pads to exactly chars units: for 200, two lines of 70 fit and 60 x's follow.
    text += QString(static_cast<qsizetype>(chars) - text.size(), 'x');
    return text;
}

std::int64_t expectedClipboardCount(const QString& text)
{
    const std::u16string units(reinterpret_cast<const char16_t*>(text.utf16()),
                               static_cast<std::size_t>(text.size()));
    // Counted after conversion from UTF-16, as single-byte text, so no continuation bytes are
    // taken off.
    return expectedCount(count::clipboardToAnsi(units), false);
}

std::int64_t writeText(const std::string& path, const std::string& block, std::uint64_t size,
                       bool utf8)
{
    std::ofstream out(path, std::ios::binary);
    std::int64_t count = 0;
    std::uint64_t written = 0;
    while (written < size) {
        std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - written));
        // Never cut a UTF-8 sequence, or the file would count as bytes.
        while (utf8 && n < block.size() && (static_cast<unsigned char>(block[n]) & 0xC0) == 0x80)
            --n;
        out.write(block.data(), static_cast<std::streamsize>(n));
        count += n == block.size() ? expectedCount(block, utf8)
                                   : expectedCount(block.substr(0, n), utf8);
        written += n;
        // Backing up can leave less than one character to write. A 1 MiB UTF-8 file is cut inside
        // a letter, so 1048575 bytes go out; the next pass has one byte left, backs up to 0 and
        // would repeat forever without this. The file then ends a byte short.
        if (n == 0)
            break;
    }
    return count;
}

Inputs::Inputs(std::filesystem::path folder, const Sizes& sizes,
               const std::function<bool(std::string_view)>& wanted)
    : m_folder(std::move(folder)), m_clipboardChars(sizes.clipboardChars)
{
    const std::u16string russian(kRussianLine);
    m_blocks.emplace("ascii", blockOf(kAsciiLine));
    m_blocks.emplace("cp1251", blockOf(count::clipboardToAnsi(russian)));
    m_blocks.emplace("utf8", blockOf(utf8Of(russian)));
    const struct
    {
        const char* name;
        std::uint64_t size;
    } files[] = {{"ascii", sizes.ascii}, {"cp1251", sizes.cp1251}, {"utf8", sizes.utf8}};
    for (const auto& [name, size] : files) {
        if (!wanted(name))
            continue;
        const std::string path = (m_folder / (std::string(name) + ".txt")).string();
        const bool utf8 = std::string_view(name) == "utf8";
        m_files.push_back({name, path, writeText(path, block(name), size, utf8)});
        // The time is dropped; the read leaves the file in the page cache, as far as memory
        // allows, for later runs.
        rawRead(path);
    }
    if (wanted("clipboard")) {
        m_clipboardReference = (m_folder / "clipboard-size.txt").string();
        writeText(m_clipboardReference, block("ascii"), sizes.clipboardChars, false);
        rawRead(m_clipboardReference);
    }
}

const TextFile& Inputs::file(std::string_view name) const
{
    const auto found = std::find_if(m_files.begin(), m_files.end(),
                                    [&](const TextFile& f) { return f.name == name; });
    if (found == m_files.end())
        throw std::out_of_range("no input file " + std::string(name));
    return *found;
}

const std::string& Inputs::block(std::string_view name) const
{
    const auto found = m_blocks.find(name);
    if (found == m_blocks.end())
        throw std::out_of_range("no text block " + std::string(name));
    return found->second;
}

const std::string& Inputs::clipboardReference() const
{
    if (m_clipboardReference.empty())
        throw std::out_of_range("no clipboard reference file");
    return m_clipboardReference;
}

const ClipboardText& Inputs::clipboard()
{
    if (!m_clipboard) {
        QString text = clipboardTextOf(m_clipboardChars);
        // Must come before the move below, which takes the text's contents.
        const std::int64_t expected = expectedClipboardCount(text);
        m_clipboard = ClipboardText{std::move(text), expected};
    }
    return *m_clipboard;
}

} // namespace bench
