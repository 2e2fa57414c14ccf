#include "documents/PowerPoint97.h"

#include "documents/CompoundText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace documents {

namespace {

// The record types the reader looks at.
enum Record : std::uint16_t {
    kDocument = 0x03E8,
    kSlide = 0x03EE,
    kSlideAtom = 0x03EF,
    kNotes = 0x03F0,
    kSlidePersistAtom = 0x03F3,
    kDrawing = 0x040C,
    kPlaceholderAtom = 0x0BC3,
    kOutlineTextRefAtom = 0x0F9E,
    kTextHeaderAtom = 0x0F9F,
    kTextCharsAtom = 0x0FA0,
    kTextBytesAtom = 0x0FA8,
    kSlideListWithText = 0x0FF0,
    kUserEditAtom = 0x0FF5,
    kCurrentUserAtom = 0x0FF6,
    kPersistDirectoryAtom = 0x1772,
    kShape = 0xF004,
    kClientData = 0xF011,
    kClientTextbox = 0xF00D,
};

// The marks a CurrentUserAtom starts with: a plain file, and one whose streams are encrypted.
constexpr std::uint32_t kPlainToken = 0xE391C05F;
constexpr std::uint32_t kEncryptedToken = 0xF3D1C4DF;

// Bounds no real presentation comes near, so that no loop of offsets or nesting runs away.
constexpr int kMaxEdits = 4096;
constexpr int kMaxDepth = 64;

// Of 16 bytes, so that it is returned in registers: read back from memory in other widths
// than it was written in, it stalls the reading of every record.
struct Header
{
    std::uint16_t options; // the version in the low 4 bits, the instance above
    std::uint16_t type;
    std::uint32_t length;
    std::int64_t body;                                      // where the body starts in the stream
    std::uint16_t version() const { return options & 0xF; } // 0xF for a container
    std::uint16_t instance() const { return options >> 4; }
    std::int64_t end() const { return body + length; }
};

// A text atom of a slide list: where its characters lie, and whether they take two bytes.
struct TextAt
{
    std::int64_t at = -1;
    std::uint32_t length = 0;
    bool wide = false;
    bool given = false;
};

struct SlideEntry
{
    std::uint32_t persist = 0;
    std::uint32_t id = 0;
    std::vector<TextAt> texts; // the texts the list keeps for the slide, by their index
};

// Notes pages' placeholders that hold no notes: the slide image, and the number, date, header
// and footer (of the master's kinds, as notes pages name them).
bool isFurniture(std::uint8_t placeholder)
{
    switch (placeholder) {
    case 0x05: // the master's slide image
    case 0x07: // date
    case 0x08: // slide number
    case 0x09: // footer
    case 0x0A: // header
    case 0x0B: // slide image
        return true;
    default:
        return false;
    }
}

class PresentationReader
{
public:
    PresentationReader(CompoundFile& file, CompoundStream& document, std::int64_t fileSize,
                       TextSink& sink)
        : m_file(file), m_in(document, "PowerPoint presentation"), m_out(sink, file, fileSize, true)
    {
    }

    void run()
    {
        const std::int64_t edit = currentEdit();
        const std::uint32_t documentId = readEdits(edit);
        const Header document = recordAt(persisted(documentId));
        if (document.type != kDocument || document.version() != 0xF)
            m_in.damaged("no document container");

        std::vector<SlideEntry> slides;
        std::unordered_map<std::uint32_t, std::uint32_t> notesById; // a notes page's persist id
        for (std::int64_t at = document.body; at < document.end();) {
            const Header child = header(at, document.end());
            if (child.type == kSlideListWithText && child.instance() == 0) {
                slideList(child, slides);
            } else if (child.type == kSlideListWithText && child.instance() == 2) {
                std::vector<SlideEntry> notes;
                slideList(child, notes);
                for (const SlideEntry& page : notes)
                    notesById.emplace(page.id, page.persist);
            }
            at = child.end();
        }

        for (SlideEntry& slide : slides) {
            const Header container = recordAt(persisted(slide.persist));
            if (container.type != kSlide || container.version() != 0xF)
                m_in.damaged("a slide that is none");
            std::uint32_t notesId = 0;
            shapesOf(container, false, &slide, &notesId);
            // A text the list keeps that no shape refers to is the slide's still.
            for (TextAt& text : slide.texts)
                if (!text.given && text.at >= 0)
                    give(text.at, text.length, text.wide);
            const auto notes = notesById.find(notesId);
            if (notesId != 0 && notes != notesById.end()) {
                const Header page = recordAt(persisted(notes->second));
                if (page.type == kNotes && page.version() == 0xF)
                    shapesOf(page, true, nullptr, nullptr);
            }
            m_out.pace();
        }
        m_out.finish();
    }

private:
    // Where the newest save's UserEditAtom lies, as the Current User stream says.
    std::int64_t currentEdit()
    {
        if (!m_file.has("Current User"))
            m_in.damaged("no Current User stream");
        CompoundStream user = m_file.open("Current User");
        if (user.size() < 20)
            m_in.damaged("a Current User stream cut short");
        unsigned char atom[20];
        user.read(0, atom, sizeof atom);
        if (readLe16(atom + 2) != kCurrentUserAtom)
            m_in.damaged("no CurrentUserAtom");
        const std::uint32_t token = readLe32(atom + 12);
        if (token == kEncryptedToken)
            throw DocumentError(reasons::kEncrypted, "PowerPoint presentation: encrypted");
        if (token != kPlainToken)
            m_in.damaged("an unknown mark in the CurrentUserAtom");
        return readLe32(atom + 16);
    }

    // Reads the persist directories of every save from the newest back; a newer save's
    // offset for an object stands. Returns the document container's persist id.
    std::uint32_t readEdits(std::int64_t edit)
    {
        std::uint32_t documentId = 0;
        std::unordered_set<std::int64_t> seen;
        for (int hop = 0; edit != 0 || hop == 0; ++hop) {
            if (hop >= kMaxEdits || !seen.insert(edit).second)
                m_in.damaged("saves in a loop");
            const Header atom = recordAt(edit);
            if (atom.type != kUserEditAtom || atom.length < 28)
                m_in.damaged("no UserEditAtom");
            const unsigned char* body = m_in.take(std::min<std::uint32_t>(atom.length, 32));
            if (atom.length >= 32 && readLe32(body + 28) != 0)
                throw DocumentError(reasons::kEncrypted, "PowerPoint presentation: encrypted");
            const std::int64_t previous = readLe32(body + 8);
            const std::int64_t directory = readLe32(body + 12);
            if (hop == 0)
                documentId = readLe32(body + 16);
            persistDirectory(directory);
            edit = previous;
        }
        return documentId;
    }

    void persistDirectory(std::int64_t at)
    {
        const Header directory = recordAt(at);
        if (directory.type != kPersistDirectoryAtom)
            m_in.damaged("no persist directory");
        std::int64_t p = directory.body;
        while (p + 4 <= directory.end()) {
            m_in.seek(p);
            const std::uint32_t entry = readLe32(m_in.take(4));
            const std::uint32_t first = entry & 0xFFFFF;
            const std::uint32_t count = entry >> 20;
            p += 4;
            if (p + 4 * std::int64_t(count) > directory.end())
                m_in.damaged("a persist directory cut short");
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t offset = readLe32(m_in.take(4));
                // The newest save is read first: what an older one says of the same object
                // is out of date.
                m_persisted.emplace(first + i, offset);
            }
            p += 4 * std::int64_t(count);
        }
    }

    std::int64_t persisted(std::uint32_t id) const
    {
        const auto found = m_persisted.find(id);
        if (found == m_persisted.end())
            m_in.damaged("an object the persist directory does not list");
        return found->second;
    }

    Header recordAt(std::int64_t at) { return header(at, m_in.size()); }

    // The record header at at, its body within end.
    Header header(std::int64_t at, std::int64_t end)
    {
        if (at < 0 || at + 8 > end)
            m_in.damaged("a record past its container");
        m_in.seek(at);
        const unsigned char* p = m_in.take(8);
        const Header h{readLe16(p), readLe16(p + 2), readLe32(p + 4), at + 8};
        if (h.end() > end)
            m_in.damaged("a record past its container");
        return h;
    }

    // A slide list's slides (or notes pages) in order, each with the texts that follow it.
    void slideList(const Header& list, std::vector<SlideEntry>& entries)
    {
        for (std::int64_t at = list.body; at < list.end();) {
            const Header child = header(at, list.end());
            if (child.type == kSlidePersistAtom) {
                if (child.length < 16)
                    m_in.damaged("a slide persist atom cut short");
                const unsigned char* body = m_in.take(16);
                entries.push_back({readLe32(body), readLe32(body + 12), {}});
            } else if (!entries.empty()) {
                std::vector<TextAt>& texts = entries.back().texts;
                if (child.type == kTextHeaderAtom)
                    texts.emplace_back();
                else if ((child.type == kTextCharsAtom || child.type == kTextBytesAtom) &&
                         !texts.empty() && texts.back().at < 0)
                    texts.back() = {child.body, child.length, child.type == kTextCharsAtom, false};
            }
            at = child.end();
        }
    }

    // The text of a slide's or a notes page's shapes, in their order; a slide's notes page is
    // told by its SlideAtom.
    void shapesOf(const Header& container, bool notes, SlideEntry* slide, std::uint32_t* notesId)
    {
        for (std::int64_t at = container.body; at < container.end();) {
            const Header child = header(at, container.end());
            if (child.type == kSlideAtom && notesId && child.length >= 20)
                *notesId = readLe32(m_in.take(20) + 16);
            else if (child.type == kDrawing && child.version() == 0xF)
                drawing(child, notes, slide, 0);
            at = child.end();
        }
    }

    void drawing(const Header& container, bool notes, SlideEntry* slide, int depth)
    {
        if (depth > kMaxDepth)
            m_in.damaged("drawings nested too deep");
        if (container.type == kShape) {
            shape(container, notes, slide);
            return;
        }
        for (std::int64_t at = container.body; at < container.end();) {
            const Header child = header(at, container.end());
            if (child.version() == 0xF)
                drawing(child, notes, slide, depth + 1);
            at = child.end();
        }
    }

    // A shape: on a notes page its placeholder kind (in its client data, wherever that lies
    // in the shape) tells whether its text box holds notes; a slide's text boxes are all read.
    void shape(const Header& container, bool notes, SlideEntry* slide)
    {
        std::vector<Header> boxes;
        bool furniture = false;
        for (std::int64_t at = container.body; at < container.end();) {
            const Header child = header(at, container.end());
            if (child.type == kClientData && child.version() == 0xF && notes)
                furniture = furniture || furnitureIn(child);
            else if (child.type == kClientTextbox && child.version() == 0xF && notes)
                boxes.push_back(child);
            else if (child.type == kClientTextbox && child.version() == 0xF)
                textBox(child, slide);
            at = child.end();
        }
        if (!furniture)
            for (const Header& box : boxes)
                textBox(box, slide);
    }

    void textBox(const Header& box, SlideEntry* slide)
    {
        for (std::int64_t at = box.body; at < box.end();) {
            const Header child = header(at, box.end());
            if (child.type == kTextCharsAtom || child.type == kTextBytesAtom) {
                give(child.body, child.length, child.type == kTextCharsAtom);
            } else if (child.type == kOutlineTextRefAtom && slide && child.length >= 4) {
                const std::uint32_t index = readLe32(m_in.take(4));
                if (index < slide->texts.size() && !slide->texts[index].given &&
                    slide->texts[index].at >= 0) {
                    TextAt& text = slide->texts[index];
                    text.given = true;
                    give(text.at, text.length, text.wide);
                }
            }
            at = child.end();
        }
    }

    bool furnitureIn(const Header& data)
    {
        for (std::int64_t at = data.body; at < data.end();) {
            const Header child = header(at, data.end());
            if (child.type == kPlaceholderAtom && child.length >= 5)
                return isFurniture(m_in.take(5)[4]);
            at = child.end();
        }
        return false;
    }

    // A text atom's characters, its paragraphs' and lines' ends as line feeds, and a line feed
    // after it.
    void give(std::int64_t at, std::uint32_t length, bool wide)
    {
        m_in.seek(at);
        const std::size_t width = wide ? 2 : 1;
        std::size_t left = length / width;
        while (left > 0) {
            const std::size_t n = std::min(left, StreamReader::kWindow / 2);
            const unsigned char* bytes = m_in.take(n * width);
            if (wide)
                m_out.putLittleEndian(bytes, n);
            else
                m_out.putLatin1(bytes, n);
            left -= n;
            m_out.pace();
        }
        m_out.put(u'\n');
    }

    CompoundFile& m_file;
    StreamReader m_in;
    UnitOutput m_out;
    std::unordered_map<std::uint32_t, std::int64_t> m_persisted;
};

} // namespace

bool holdsPresentation(const CompoundFile& file)
{
    return file.has("PowerPoint Document");
}

void readPresentation(CompoundFile& file, std::int64_t fileSize, TextSink& sink)
{
    if (file.has("EncryptedSummary"))
        throw DocumentError(reasons::kEncrypted, "PowerPoint presentation: encrypted");
    CompoundStream document = file.open("PowerPoint Document");
    PresentationReader(file, document, fileSize, sink).run();
}

} // namespace documents
