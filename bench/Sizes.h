#pragma once

#include <cstdint>

namespace bench {

// How large the inputs are and how often each thing is timed.
struct Sizes
{
    std::uint64_t ascii = 1ull << 30;
    std::uint64_t cp1251 = 1ull << 30;
    std::uint64_t utf8 = 512ull << 20;
    std::uint64_t clipboardChars = 64ull << 20;
    std::uint64_t naive = 4ull << 20;
    // Read from the disk each time: large enough that the disk, not the start of cat, is timed.
    std::uint64_t cold = 256ull << 20;
    // What a user clicks for: a page or two of text, from a file or the clipboard.
    std::uint64_t clickFileBytes = 100ull << 10;
    std::uint64_t clickClipboardChars = 100ull << 10;
    // The text of each .docx, .odt, RTF and .doc, as UTF-8 with a line feed after each
    // paragraph; the .docx clicked for has clickFileBytes of it.
    std::uint64_t documentText = 64ull << 20;
    // A job of many files: small ones in one folder, and fewer of a MiB each.
    int smallFiles = 10000;
    std::uint64_t smallFileBytes = 4ull << 10;
    int mebibyteFiles = 200;
    std::uint64_t mebibyteFileBytes = 1ull << 20;
    // An archive of that many .txt files holding documentText of prose among them.
    int zipEntries = 200;
    int pdfPages = 500;
    int pdfLinesPerPage = 50;
    int repetitions = 5;
    // Start-up times and clicks spread widely on a shared machine; an odd count has a true
    // median.
    int starts = 21;
    int clicks = 31;

    // Inputs of a few MiB and one repetition, so a test can run the whole benchmark.
    static Sizes tiny();
};

inline Sizes Sizes::tiny()
{
    Sizes sizes;
    sizes.ascii = sizes.cp1251 = sizes.utf8 = sizes.clipboardChars = sizes.cold = 1u << 20;
    sizes.naive = 64u << 10;
    sizes.documentText = 256u << 10;
    sizes.smallFiles = 50;
    sizes.mebibyteFiles = 4;
    sizes.mebibyteFileBytes = 64u << 10;
    sizes.pdfPages = 3;
    sizes.repetitions = sizes.starts = 1;
    sizes.clicks = 3;
    return sizes;
}

} // namespace bench
