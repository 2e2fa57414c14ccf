#pragma once

#include "Sizes.h"

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// The count a run must report for bytes read as a text file, spaces skipped; utf8 counts
// characters, otherwise bytes.
std::int64_t expectedCount(const std::string& bytes, bool utf8);

// A clipboard text of exactly chars UTF-16 units: Russian lines, the last one cut and padded.
QString clipboardTextOf(std::uint64_t chars);

// The count a run must report for a clipboard text, spaces skipped.
std::int64_t expectedClipboardCount(const QString& text);

// Writes size bytes of block repeated (never cutting a UTF-8 sequence when utf8) and returns
// the count a run must report for the file, spaces skipped.
std::int64_t writeText(const std::string& path, const std::string& block, std::uint64_t size,
                       bool utf8);

// A file written for the benchmark and the count a run must report for it, spaces skipped.
struct TextFile
{
    std::string name;
    std::string path;
    std::int64_t expected;
};

// A clipboard text and the count a run must report for it, spaces skipped.
struct ClipboardText
{
    QString text;
    std::int64_t expected;
};

// What the benchmark counts, written into one folder and looked up by name: the text files
// "ascii", "cp1251" and "utf8", the blocks of whole lines they are made of, the "clipboard"
// text and the file of as many bytes as that text has units that it is compared with.
class Inputs
{
public:
    // Writes the files wanted(name) asks for and reads each into the page cache, so nothing
    // timed later reads them from the disk.
    Inputs(std::filesystem::path folder, const Sizes& sizes,
           const std::function<bool(std::string_view)>& wanted);

    const std::filesystem::path& folder() const { return m_folder; }
    // The text files written, in the order they are named above.
    const std::vector<TextFile>& files() const { return m_files; }
    // Throws std::out_of_range for a file not written.
    const TextFile& file(std::string_view name) const;
    // The block "ascii", "cp1251" or "utf8" is repeated from.
    const std::string& block(std::string_view name) const;
    // Throws std::out_of_range when the clipboard was not wanted.
    const std::string& clipboardReference() const;
    // Made on first use: the text is large, and only the clipboard's runs need it.
    const ClipboardText& clipboard();

private:
    std::filesystem::path m_folder;
    std::uint64_t m_clipboardChars;
    std::map<std::string, std::string, std::less<>> m_blocks;
    std::vector<TextFile> m_files;
    std::string m_clipboardReference;
    std::optional<ClipboardText> m_clipboard;
};

} // namespace bench
