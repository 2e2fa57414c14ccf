/*
 * Builds a presentation in memory as nested byte strings, so that a test decides which records it
 * holds. Shapes are wrapped into drawings and drawings into slides, and presentationFile appends
 * these to one stream while noting where each begins. After them come a directory of those
 * offsets, an edit record pointing to the directory, and a separate Current User stream pointing
 * to the edit. A reader follows that chain backwards, so each part must be in the stream before
 * the part that points to it is written.
 */
#pragma once

#include "documents/ExcelBuilder.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace documents::test {

// A PowerPoint 97-2003 presentation built record by record.
inline std::string pptRecord(std::uint16_t type, const std::string& body,
                             std::uint16_t instance = 0, bool container = false)
{
    // The header takes 8 bytes: the instance above a 4-bit mark that is 0xF for containers, then
    // the type, then the size of the body without the header. A container of instance 1 starts
    // with 0x001F. The instance has 12 bits, so it must not exceed 0xFFF.
    return le16s(static_cast<std::uint32_t>(instance << 4 | (container ? 0xF : 0))) + le16s(type) +
           le32(static_cast<std::uint32_t>(body.size())) + body;
}

inline std::string pptContainer(std::uint16_t type, const std::string& body,
                                std::uint16_t instance = 0)
{
    return pptRecord(type, body, instance, true);
}

// A text atom: 16-bit characters (TextCharsAtom), or 8-bit ones (TextBytesAtom) when every
// character is below U+0100 and wide is false.
inline std::string pptText(std::u16string_view text, bool wide = true)
{
    if (wide)
        return pptRecord(0x0FA0, utf16(text));
    // Each character is narrowed to one byte, so one above U+00FF would lose its high half: U+0444
    // would be stored as 0x44, the letter D.
    return pptRecord(0x0FA8, std::string(text.begin(), text.end()));
}

// textless wins over outlineRef, and outlineRef over text. Both numbers use -1 for none because 0
// is a valid value. text must stay the first field, since tests write a shape as just {u"box"}.
struct PptShape
{
    std::u16string text;
    bool wide = true;
    int placeholder = -1; // a placeholder's kind, or none
    int outlineRef = -1;  // refers to the slide list's text of that index, instead of a text
    bool textless = false;
};

// Tests fill this by position, as {shapes, listTexts, notes}, so the order of the fields is part
// of its use.
struct PptSlide
{
    std::vector<PptShape> shapes;
    std::vector<std::u16string> listTexts; // the texts the slide list keeps for the slide
    std::vector<PptShape> notes;           // its notes page's shapes; none: no notes page
};

struct PptLayout
{
    std::vector<PptSlide> slides;
    std::vector<PptShape> master;
    // Changes only the mark in the Current User stream; the records themselves stay plain.
    bool encrypted = false;
    // An older save before the newest: its directory names every object, the newest only the
    // first slide, whose older version holds this text.
    std::u16string olderFirstSlide;
    std::string documentName = "PowerPoint Document";
    std::size_t cut = std::string::npos; // the stream's bytes kept
};

inline std::string pptShape(const PptShape& shape)
{
    std::string body = pptRecord(0xF00A, std::string(8, '\0'), 0x0202); // the shape's own atom
    if (shape.placeholder >= 0)
        body += pptContainer(0xF011,
                             pptRecord(0x0BC3, le32(0) + std::string(1, char(shape.placeholder)) +
                                                   std::string(3, '\0')));
    // Without text the whole 0xF00D container is left out. An empty text still gets its container,
    // holding a text atom of size 0.
    if (!shape.textless) {
        std::string box = pptRecord(0x0F9F, le32(4));
        box += shape.outlineRef >= 0
                   ? pptRecord(0x0F9E, le32(static_cast<std::uint32_t>(shape.outlineRef)))
                   : pptText(shape.text, shape.wide);
        box += pptRecord(0x0FA1, std::string(10, '\0')); // the text's style, no text
        body += pptContainer(0xF00D, box);
    }
    return pptContainer(0xF004, body);
}

// The group opens with a shape container of its own, ahead of the given shapes. An empty list
// therefore still yields the full nesting, as for a layout without master shapes.
inline std::string pptDrawing(const std::vector<PptShape>& shapes)
{
    std::string group = pptContainer(0xF004, pptRecord(0xF009, std::string(16, '\0'), 1));
    for (const PptShape& shape : shapes)
        group += pptShape(shape);
    return pptContainer(0x040C, pptContainer(0xF002, pptRecord(0xF008, std::string(8, '\0')) +
                                                         pptContainer(0xF003, group)));
}

// An olderFirstSlide needs at least one slide in the layout, because persist id 3 is then looked
// up in the offsets.
inline std::string presentationFile(const PptLayout& layout)
{
    // Persist ids: 1 the document, 2 the master, then each slide and each notes page.
    std::vector<std::uint32_t> offsets;
    std::string stream;
    std::uint32_t olderSlide = 0;
    if (!layout.olderFirstSlide.empty()) {
        // Nothing has been written yet, so the older slide lies at offset 0. Only the older
        // directory points to it.
        olderSlide = static_cast<std::uint32_t>(stream.size());
        stream += pptContainer(0x03EE, pptRecord(0x03EF, std::string(24, '\0')) +
                                           pptDrawing({{layout.olderFirstSlide}}));
    }

    std::string slideList;
    std::string notesList;
    std::uint32_t id = 3;
    std::vector<std::uint32_t> slideIds;
    std::vector<std::uint32_t> notesIds;
    for (std::size_t i = 0; i < layout.slides.size(); ++i) {
        const PptSlide& slide = layout.slides[i];
        // Ids are given out in turn: with two slides of which the first has notes, slide one gets
        // 3, its notes 4 and slide two 5.
        slideIds.push_back(id++);
        // Besides the persist id, each slide has an identifier of 256 + i, and each notes page one
        // of 0x1000 + i. The slide and its notes page name each other by these, so the values here
        // must match those written into the pages below.
        slideList +=
            pptRecord(0x03F3, le32(slideIds.back()) + le32(0) +
                                  le32(static_cast<std::uint32_t>(slide.listTexts.size())) +
                                  le32(static_cast<std::uint32_t>(256 + i)) + le32(0));
        // The texts directly follow their slide's entry, in the order that outlineRef counts.
        for (const std::u16string& text : slide.listTexts)
            slideList += pptRecord(0x0F9F, le32(1)) + pptText(text);
        // A 0 is stored for a slide without notes, so that notesIds keeps the same index as the
        // slides.
        notesIds.push_back(slide.notes.empty() ? 0 : id++);
        if (!slide.notes.empty())
            notesList +=
                pptRecord(0x03F3, le32(notesIds.back()) + le32(0) + le32(0) +
                                      le32(static_cast<std::uint32_t>(0x1000 + i)) + le32(0));
    }
    const std::uint32_t ids = id - 1;
    // One more than the number of ids, so that an offset is found at its id; index 0 is unused.
    offsets.assign(ids + 1, 0);

    // The document can come before the slides because its lists name them by persist id, not by
    // offset. The lists differ by instance: 1 for the master, 0 for slides, 2 for notes.
    offsets[1] = static_cast<std::uint32_t>(stream.size());
    stream += pptContainer(
        0x03E8, pptRecord(0x03E9, std::string(40, '\0')) +
                    pptContainer(0x0FF0, pptRecord(0x03F3, le32(2) + std::string(16, '\0')), 1) +
                    pptContainer(0x0FF0, slideList, 0) +
                    (notesList.empty() ? "" : pptContainer(0x0FF0, notesList, 2)));
    offsets[2] = static_cast<std::uint32_t>(stream.size());
    stream +=
        pptContainer(0x03F8, pptRecord(0x03EF, std::string(24, '\0')) + pptDrawing(layout.master));
    for (std::size_t i = 0; i < layout.slides.size(); ++i) {
        const PptSlide& slide = layout.slides[i];
        // The offset is taken before the record is appended, so it marks the record's first byte.
        offsets[slideIds[i]] = static_cast<std::uint32_t>(stream.size());
        const std::uint32_t notesRef =
            slide.notes.empty() ? 0 : static_cast<std::uint32_t>(0x1000 + i);
        stream += pptContainer(0x03EE, pptRecord(0x03EF, std::string(12, '\0') + le32(0x80000000) +
                                                             le32(notesRef) + le32(0)) +
                                           pptDrawing(slide.shapes));
        if (!slide.notes.empty()) {
            offsets[notesIds[i]] = static_cast<std::uint32_t>(stream.size());
            stream += pptContainer(
                0x03F0, pptRecord(0x03F1, le32(static_cast<std::uint32_t>(256 + i)) + le32(0)) +
                            pptDrawing(slide.notes));
        }
    }

    // A directory entry names at most 4095 objects: more go in further entries.
    const auto directory = [](std::uint32_t first, const std::vector<std::uint32_t>& entries) {
        std::string body;
        for (std::size_t from = 0; from < entries.size(); from += 4095) {
            const std::size_t n = std::min<std::size_t>(4095, entries.size() - from);
            // The first id fills the low 20 bits and the count the top 12, hence the limit of
            // 4095. For 4202 objects the second entry is 4096 | 107 << 20.
            body += le32((first + static_cast<std::uint32_t>(from)) | static_cast<std::uint32_t>(n)
                                                                          << 20);
            for (std::size_t i = from; i < from + n; ++i)
                body += le32(entries[i]);
        }
        return pptRecord(0x1772, body);
    };
    const auto userEdit = [](std::uint32_t previous, std::uint32_t directoryAt) {
        // The explicit length keeps the leading zero byte, at which a plain literal would end. A
        // previous of 0 means there is no earlier edit.
        return pptRecord(0x0FF5, le32(256) + le16s(0x0DBC) + std::string("\x00\x03", 2) +
                                     le32(previous) + le32(directoryAt) + le32(1) + le32(0x40) +
                                     le32(1));
    };
    std::uint32_t previousEdit = 0;
    if (!layout.olderFirstSlide.empty()) {
        // Leaving out the unused index 0 shifts everything by one: id 1 is now at index 0. All but
        // the first slide share their offsets with the newest save.
        std::vector<std::uint32_t> older(offsets.begin() + 1, offsets.end());
        older[2] = olderSlide; // persist id 3, the first slide
        const std::uint32_t directoryAt = static_cast<std::uint32_t>(stream.size());
        stream += directory(1, older);
        previousEdit = static_cast<std::uint32_t>(stream.size());
        stream += userEdit(0, directoryAt);
    }
    const std::uint32_t directoryAt = static_cast<std::uint32_t>(stream.size());
    stream += layout.olderFirstSlide.empty()
                  ? directory(1, std::vector<std::uint32_t>(offsets.begin() + 1, offsets.end()))
                  : directory(3, {offsets[3]});
    const std::uint32_t editAt = static_cast<std::uint32_t>(stream.size());
    stream += userEdit(previousEdit, directoryAt);

    const std::string user = pptRecord(
        0x0FF6, le32(0x14) + le32(layout.encrypted ? 0xF3D1C4DF : 0xE391C05F) + le32(editAt) +
                    le16s(4) + le16s(0x03F4) + std::string("\x03\x00\x00\x00", 4) + "user");
    // Only the document stream is cut. Current User keeps the offset of the edit in the whole
    // stream, which may then lie past the end.
    return compoundFile(
        {{"Current User", user}, {layout.documentName, stream.substr(0, layout.cut)}});
}

} // namespace documents::test
