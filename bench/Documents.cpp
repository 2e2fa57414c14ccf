/*
 * Builds made-up prose in memory and turns it into the bytes of documents in several formats, so a
 * count of each document can be checked against a figure known beforehand. Writer draws sentences
 * from fixed word lists, and proseOf and englishLines add up the expected count while they collect
 * paragraphs. The format functions then re-encode those same paragraphs as XML, RTF codes, UTF-16
 * units or plain lines, and hand them to the test builders for packaging. The expected count never
 * comes from the finished file, so a format function must neither add nor lose a character that
 * counts. The whole document is held in memory until writeFile puts it on the disk.
 */
#include "Documents.h"

#include "Texts.h"
#include "documents/OfficeTestSupport.h"
#include "documents/PdfBuilder.h"
#include "documents/PowerPointBuilder.h"
#include "documents/WordBuilder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>

namespace bench {

namespace {

// The word lists of one language; a sentence takes its first word from openers and the rest from
// words.
struct Language
{
    std::vector<std::string_view> openers;
    std::vector<std::string_view> words;
};

// Words a translator's texts are made of, ё and ъ among them; the English ones include a few
// that Windows-1251 cannot hold, so an RTF of them needs \uN.
const Language kRussian{
    {"Переводчик", "Заказчик", "Каждый", "Этот", "Объём", "Договор", "Редактор", "Счёт"},
    {"перевод",   "текст",      "страница", "договор",   "заказчик", "исполнитель", "срок",
     "оплата",    "знак",       "тысяча",   "рубль",     "работа",   "редактор",    "словарь",
     "глава",     "абзац",      "слово",    "объём",     "счёт",     "подъезд",     "ещё",
     "в",         "на",         "и",        "по",        "для",      "с",           "без",
     "до",        "каждый",     "новый",    "быстрый",   "точный",   "готовый",     "считает",
     "проверяет", "отправляет", "получает", "переводит", "сдаёт",    "пробелами",   "символов"}};
const Language kEnglish{
    {"The", "Each", "This", "Every", "Our", "A"},
    {"translator", "counts", "characters", "of",       "each",     "page",     "and",    "invoice",
     "client",     "price",  "per",        "thousand", "document", "deadline", "review", "draft",
     "contract",   "quick",  "careful",    "with",     "for",      "to",       "in",     "a",
     "the",        "spaces", "without",    "agency",   "naïve",    "café",     "résumé", "façade"}};

// The cast matters where char is signed: a byte such as 0xD1 would be negative there and pass for
// ASCII.
bool isAscii(std::string_view word)
{
    for (const char c : word)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Sentences of random words, the same ones for the same generator state.
class Writer
{
public:
    // Gives 2 to 6 sentences, each an opener and 5 to 14 further words, with a comma before about
    // one word in six. Each choice draws from m_random, so adding, dropping or reordering a draw
    // changes all the text after it, and the documents' sizes with it.
    std::string paragraph(const Language& language, bool asciiOnly)
    {
        std::string out;
        const int sentences = 2 + static_cast<int>(m_random() % 5);
        for (int s = 0; s < sentences; ++s) {
            if (s > 0)
                out += ' ';
            out += pick(language.openers, asciiOnly);
            const int words = 5 + static_cast<int>(m_random() % 10);
            for (int w = 0; w < words; ++w) {
                if (m_random() % 6 == 0)
                    out += ',';
                out += ' ';
                out += pick(language.words, asciiOnly);
            }
            out += '.';
        }
        return out;
    }

private:
    // Draws again until a word fits, so with asciiOnly the list must hold at least one ASCII word
    // or this never returns. kRussian has none; englishLines, which asks for ASCII, passes
    // kEnglish.
    std::string_view pick(const std::vector<std::string_view>& from, bool asciiOnly)
    {
        for (;;) {
            const std::string_view word = from[m_random() % from.size()];
            if (!asciiOnly || isAscii(word))
                return word;
        }
    }

    // The seed is fixed and each Writer starts from it, so a shorter proseOf text is the beginning
    // of a longer one.
    std::mt19937 m_random{20240405};
};

// The code points of a UTF-8 text the benchmark wrote itself, so well-formed.
std::vector<char32_t> codePoints(std::string_view utf8)
{
    std::vector<char32_t> out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length, and the shifted mask keeps its payload bits. For ё,
        // bytes D1 91: length 2, mask 0x1F, leaving 0x11; shifted by 6 and joined with 0x11 from
        // the second byte, that is U+0451.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(c);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// Escapes what element text needs; quotes stay as they are, so the result does not suit an
// attribute value.
std::string xmlEscaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The Windows-1251 byte of a Russian letter, or 0 for a character the code page lacks here.
unsigned char cp1251(char32_t c)
{
    // The letters А to я lie in the same order in both sets, so an offset is enough: U+041F
    // becomes 0xC0 + 0x0F = 0xCF. Ё and ё lie outside that run and have their own cases below.
    if (c >= 0x410 && c <= 0x44F)
        return static_cast<unsigned char>(0xC0 + (c - 0x410));
    if (c == 0x401)
        return 0xA8;
    if (c == 0x451)
        return 0xB8;
    return 0;
}

} // namespace

// Stops at the first paragraph that reaches bytes, so the text may run over by part of a
// paragraph; 0 gives no paragraphs.
Prose proseOf(std::uint64_t bytes)
{
    Prose prose;
    Writer writer;
    std::uint64_t written = 0;
    while (written < bytes) {
        const bool russian = prose.paragraphs.size() % 2 == 0;
        std::string paragraph = writer.paragraph(russian ? kRussian : kEnglish, false);
        // The 1 is the line feed counted after each paragraph. Size and expected count are both
        // taken before the paragraph is moved away below.
        written += paragraph.size() + 1;
        prose.expected += expectedCount(paragraph, true);
        prose.paragraphs.push_back(std::move(paragraph));
    }
    return prose;
}

// Cuts each paragraph into lines at spaces until there are exactly count of them. A line never
// joins two paragraphs, so a paragraph's last line may be short.
Prose englishLines(int count)
{
    constexpr std::size_t kWidth = 90;
    Prose prose;
    Writer writer;
    std::string line;
    while (static_cast<int>(prose.paragraphs.size()) < count) {
        const std::string paragraph = writer.paragraph(kEnglish, true);
        std::size_t at = 0;
        while (at < paragraph.size() && static_cast<int>(prose.paragraphs.size()) < count) {
            std::size_t end = std::min(paragraph.size(), at + kWidth);
            // Looks back from the character just after the 90th, so a line whose next character is
            // a space keeps all 90. No word is near 90 letters long, so a space is always found
            // after at.
            if (end < paragraph.size())
                end = paragraph.rfind(' ', end);
            std::string piece = paragraph.substr(at, end - at);
            prose.expected += expectedCount(piece, false);
            prose.paragraphs.push_back(std::move(piece));
            // Steps over the space the line was cut at. Spaces are not counted, so dropping it
            // leaves the expected count right.
            at = end + 1;
        }
    }
    return prose;
}

std::string docxOf(const Prose& prose)
{
    std::string body;
    for (const std::string& paragraph : prose.paragraphs)
        body += "<w:p><w:pPr><w:spacing w:after=\"120\"/></w:pPr><w:r><w:rPr>"
                "<w:lang w:val=\"ru-RU\"/></w:rPr><w:t xml:space=\"preserve\">" +
                xmlEscaped(paragraph) + "</w:t></w:r></w:p>";
    return documents::test::wordPackage(body).bytes();
}

// Needs files above 0, as it divides by it.
std::string zipOfTexts(const Prose& prose, int files)
{
    std::vector<std::string> texts(static_cast<std::size_t>(files));
    // Rounded up, so p / each stays below the number of files. Ten paragraphs in 4 files give each
    // = 3 and files of 3, 3, 3 and 1; five give 2, 2, 1 and an empty file.
    const std::size_t each = (prose.paragraphs.size() + texts.size() - 1) / texts.size();
    for (std::size_t p = 0; p < prose.paragraphs.size(); ++p)
        texts[p / each] += prose.paragraphs[p] + '\n';
    documents::test::ZipBuilder zip;
    for (std::size_t f = 0; f < texts.size(); ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "%03zu.txt", f);
        zip.add(name, texts[f]);
    }
    return zip.bytes();
}

std::string odtOf(const Prose& prose)
{
    std::string content = "<office:text>";
    for (const std::string& paragraph : prose.paragraphs)
        content += "<text:p text:style-name=\"Standard\">" + xmlEscaped(paragraph) + "</text:p>";
    content += "</office:text>";
    return documents::test::odfPackage("application/vnd.oasis.opendocument.text", content).bytes();
}

std::string rtfOf(const Prose& prose)
{
    static const char kHex[] = "0123456789abcdef";
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1{\\fonttbl{\\f0\\fswiss\\fcharset204 "
                      "Arial;}}\n\\pard\\f0\\fs24 ";
    for (const std::string& paragraph : prose.paragraphs) {
        for (const char32_t c : codePoints(paragraph)) {
            if (c == '\\' || c == '{' || c == '}') {
                rtf += '\\';
                rtf += static_cast<char>(c);
            } else if (c < 0x80) {
                rtf += static_cast<char>(c);
            } else if (const unsigned char byte = cp1251(c)) {
                rtf += "\\'";
                rtf += kHex[byte >> 4];
                rtf += kHex[byte & 0xF];
            } else {
                // RTF's \u takes a signed 16-bit number.
                rtf += "\\u" + std::to_string(static_cast<std::int16_t>(c)) + "?";
            }
        }
        rtf += "\\par\n";
    }
    return rtf + "}";
}

std::string docOf(const Prose& prose)
{
    // Word ends every paragraph, the last one too, with a carriage return.
    std::string stored;
    for (const std::string& paragraph : prose.paragraphs) {
        for (char32_t c : codePoints(paragraph)) {
            if (c >= 0x10000)
                throw std::logic_error("the benchmark's prose holds only BMP characters");
            // Low byte first, as UTF-16LE: П, U+041F, is stored as 1F 04. The check above keeps
            // the high part within one byte.
            stored += static_cast<char>(c & 0xFF);
            stored += static_cast<char>(c >> 8);
        }
        // The length is given because the literal holds a zero byte, at which a plain conversion
        // would stop.
        stored += std::string("\r\0", 2);
    }
    documents::test::WordLayout layout;
    layout.pieces.push_back({std::move(stored)});
    return documents::test::wordFile(layout);
}

namespace {

// One unit for each code point; anything beyond the BMP would need a surrogate pair, so it throws
// instead.
std::u16string utf16Of(const std::string& paragraph)
{
    std::u16string units;
    for (const char32_t c : codePoints(paragraph)) {
        if (c >= 0x10000)
            throw std::logic_error("the benchmark's prose holds only BMP characters");
        units += static_cast<char16_t>(c);
    }
    return units;
}

} // namespace

std::string xlsOf(const Prose& prose)
{
    // A sheet holds 65536 rows: the paragraphs fill as many sheets as they need.
    constexpr std::size_t kRows = 65536;
    std::vector<std::u16string> strings;
    for (const std::string& paragraph : prose.paragraphs)
        strings.push_back(utf16Of(paragraph));
    namespace t = documents::test;
    std::vector<std::string> sheets;
    for (std::size_t first = 0; first < strings.size(); first += kRows) {
        std::string cells;
        // The row starts again at 0 on each sheet and so fits 16 bits, while the string index runs
        // on through the workbook. Paragraph 70000 is row 4464 of the second sheet, with string
        // index 70000.
        for (std::size_t i = first; i < std::min(strings.size(), first + kRows); ++i)
            cells += t::labelSst(static_cast<std::uint16_t>(i - first), 0,
                                 static_cast<std::uint32_t>(i));
        sheets.push_back(std::move(cells));
    }
    const std::string stream =
        t::workbookOfSheets(t::sst(strings, static_cast<std::uint32_t>(strings.size())), sheets);
    return t::workbookFile(stream);
}

std::string pptOf(const Prose& prose)
{
    // Slides as PowerPoint and LibreOffice write prose: a few text boxes a slide, several
    // paragraphs in each, a carriage return between them; a box's text is kept in 8 bits only
    // when all of it is Latin-1, as PowerPoint keeps it.
    constexpr std::size_t kBoxes = 4;
    constexpr std::size_t kParagraphsPerBox = 5;
    namespace t = documents::test;
    t::PptLayout layout;
    const std::size_t perSlide = kBoxes * kParagraphsPerBox;
    for (std::size_t first = 0; first < prose.paragraphs.size(); first += perSlide) {
        t::PptSlide slide;
        const std::size_t last = std::min(prose.paragraphs.size(), first + perSlide);
        // With 47 paragraphs the slides take 20, 20 and 7, and the last one has a box of 5 and a
        // box of 2.
        for (std::size_t box = first; box < last; box += kParagraphsPerBox) {
            std::u16string text;
            for (std::size_t i = box; i < std::min(last, box + kParagraphsPerBox); ++i) {
                if (i > box)
                    text += u'\r';
                text += utf16Of(prose.paragraphs[i]);
            }
            // Languages alternate, so a box of two or more paragraphs from proseOf holds Cyrillic
            // and is wide. A last box with a single English paragraph can stay narrow, as é and
            // its like are below 0x100.
            const bool wide =
                std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
            slide.shapes.push_back({text, wide});
        }
        layout.slides.push_back(std::move(slide));
    }
    return t::presentationFile(layout);
}

std::string pdfOf(const Prose& prose, int linesPerPage)
{
    std::vector<std::vector<std::string>> pages;
    for (std::size_t i = 0; i < prose.paragraphs.size(); ++i) {
        // Opens a page at every multiple of linesPerPage, the first line included, so back() has a
        // page to add to. linesPerPage must not be 0.
        if (i % static_cast<std::size_t>(linesPerPage) == 0)
            pages.emplace_back();
        pages.back().push_back(prose.paragraphs[i]);
    }
    return documents::test::pdfOfPages(pages);
}

// Replaces a file already there. A failed open or write leaves the stream in a failed state, so
// the one test after the flush catches those too; a partly written file may remain after the
// throw.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

} // namespace bench
