/*
 * Builds small PDF files in memory for tests, without a PDF library. pdfOfPages turns each line of
 * text into an escaped string through pdfString, collects the object bodies in the order of their
 * numbers, then joins them while noting the byte offsets that the cross-reference table at the end
 * repeats.
 */
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace documents::test {

inline std::string pdfString(const std::string& text)
{
    std::string out = "(";
    for (const char c : text) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + ")";
}

// A PDF with one page per entry, each page's lines set in Helvetica from the top down. The page
// is tall, to hold a great many lines, and the type no smaller than Poppler keeps past its limit
// of tiny characters.
inline std::string pdfOfPages(const std::vector<std::vector<std::string>>& pages)
{
    std::vector<std::string> objects;
    std::string kids;
    // Objects 1 to 3 are the catalog, the page tree and the font, so page i is object 4 + 2i and
    // its content 5 + 2i: the second page is 6 and its text 7. The pushes below must keep this
    // order.
    const std::size_t firstPage = 4;
    for (std::size_t i = 0; i < pages.size(); ++i)
        kids += std::to_string(firstPage + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " +
                      std::to_string(pages.size()) + " >>");
    objects.push_back(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::string content = "BT /F1 10 Tf 12 TL 20 14380 Td\n";
        for (const std::string& line : pages[i])
            content += pdfString(line) + " Tj T*\n";
        content += "ET\n";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1400 14400] "
                          "/Resources << /Font << /F1 3 0 R >> >> /Contents " +
                          std::to_string(firstPage + 2 * i + 1) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "endstream");
    }

    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is added, so it points at the object's number; the first one is
        // 9, the length of the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char entry[24];
        // An entry must be exactly 20 bytes, as readers find entry n by multiplying.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace documents::test
