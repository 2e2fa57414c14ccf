#include "documents/CompoundFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-impl.h>
#include <gsf/gsf-input.h>
#include <mutex>

namespace documents {

struct CompoundFile::Shared
{
    Input* input = nullptr;
    std::exception_ptr error;
    std::int64_t bytesRead = 0;
    std::function<void(std::int64_t)> onRead;
    std::int64_t nextReport = 0;
};

namespace {
constexpr std::int64_t kReportEvery = 64 * 1024;
// libgsf reads its allocation table one block of 512 bytes at a time, some 1500 blocks for a
// file of 90 MiB: they come from a window read ahead, one system call for many blocks.
constexpr std::size_t kReadAhead = 64 * 1024;
} // namespace

namespace {

// libgsf reads the container through this GsfInput, which reads the document's Input at
// offsets: nothing is loaded whole, and a document held in memory reads the same way.
struct InputObject
{
    GsfInput parent;
    std::shared_ptr<CompoundFile::Shared>* shared;
    guint8* buffer; // for reads that ask for the object's own memory: the window read ahead
    std::size_t bufferSize;
    gsf_off_t windowStart;
    std::size_t windowSize;
};

GObjectClass* inputParentClass = nullptr;

InputObject* newInputObject(const std::shared_ptr<CompoundFile::Shared>& shared, gsf_off_t size);

InputObject* asInputObject(GsfInput* input)
{
    return reinterpret_cast<InputObject*>(input);
}

// Reads up to room bytes of the input at offset into buffer; fewer only at the file's end.
std::size_t readInput(CompoundFile::Shared& shared, gsf_off_t offset, guint8* buffer,
                      std::size_t room)
{
    std::size_t done = 0;
    while (done < room) {
        const std::size_t n =
            shared.input->readAt(offset + static_cast<gsf_off_t>(done), buffer + done, room - done);
        if (n == 0)
            break;
        done += n;
    }
    shared.bytesRead += static_cast<std::int64_t>(done);
    if (shared.bytesRead >= shared.nextReport) {
        shared.nextReport = shared.bytesRead + kReportEvery;
        shared.onRead(shared.bytesRead);
    }
    return done;
}

const guint8* inputRead(GsfInput* input, size_t size, guint8* buffer)
{
    InputObject* self = asInputObject(input);
    CompoundFile::Shared& shared = **self->shared;
    if (shared.error)
        return nullptr;
    const gsf_off_t offset = input->cur_offset;
    // An exception cannot cross libgsf's C frames: it is kept and thrown again once libgsf
    // has returned.
    try {
        if (buffer != nullptr)
            return readInput(shared, offset, buffer, size) == size ? buffer : nullptr;
        if (self->windowSize > 0 && offset >= self->windowStart &&
            offset - self->windowStart + static_cast<gsf_off_t>(size) <=
                static_cast<gsf_off_t>(self->windowSize))
            return self->buffer + (offset - self->windowStart);
        const std::size_t room =
            std::max(size, static_cast<std::size_t>(std::clamp<gsf_off_t>(input->size - offset, 0,
                                                                          gsf_off_t{kReadAhead})));
        if (self->bufferSize < room) {
            g_free(self->buffer);
            self->buffer = static_cast<guint8*>(g_malloc(room));
            self->bufferSize = room;
        }
        self->windowSize = 0;
        const std::size_t got = readInput(shared, offset, self->buffer, room);
        if (got < size)
            return nullptr;
        self->windowStart = offset;
        self->windowSize = got;
        return self->buffer;
    } catch (...) {
        shared.error = std::current_exception();
        return nullptr;
    }
}

gboolean inputSeek(GsfInput*, gsf_off_t, GSeekType)
{
    return FALSE; // every read is at the object's own offset
}

GsfInput* inputDup(GsfInput* input, GError**)
{
    return GSF_INPUT(newInputObject(*asInputObject(input)->shared, input->size));
}

void inputFinalize(GObject* object)
{
    InputObject* self = reinterpret_cast<InputObject*>(object);
    delete self->shared;
    self->shared = nullptr;
    g_free(self->buffer);
    self->buffer = nullptr;
    inputParentClass->finalize(object);
}

void inputClassInit(gpointer klass, gpointer)
{
    inputParentClass = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = inputFinalize;
    GsfInputClass* inputClass = static_cast<GsfInputClass*>(klass);
    inputClass->Read = inputRead;
    inputClass->Seek = inputSeek;
    inputClass->Dup = inputDup;
}

GType inputType()
{
    static const GType type =
        g_type_register_static_simple(GSF_INPUT_TYPE, "QuorvixDocumentInput", sizeof(GsfInputClass),
                                      inputClassInit, sizeof(InputObject), nullptr, GTypeFlags(0));
    return type;
}

InputObject* newInputObject(const std::shared_ptr<CompoundFile::Shared>& shared, gsf_off_t size)
{
    auto* self = static_cast<InputObject*>(g_object_new(inputType(), nullptr));
    self->shared = new std::shared_ptr<CompoundFile::Shared>(shared);
    gsf_input_set_size(GSF_INPUT(self), size);
    return self;
}

// libgsf tells of every oddity of a damaged file on standard error, some of it in GLib's
// default domain; while this thread is in libgsf those messages are dropped, since the reader
// reports the damage itself, and anyone else's pass on as before.
thread_local int t_inLibrary = 0;

void quietLog(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data)
{
    if (t_inLibrary == 0)
        g_log_default_handler(domain, level, message, data);
}

struct InLibrary
{
    InLibrary()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            const auto levels =
                GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_MESSAGE |
                               G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
            for (const char* domain : {static_cast<const char*>(nullptr), "libgsf", "libgsf:msole"})
                g_log_set_handler(domain, levels, quietLog, nullptr);
        });
        ++t_inLibrary;
    }
    ~InLibrary() { --t_inLibrary; }
    InLibrary(const InLibrary&) = delete;
    InLibrary& operator=(const InLibrary&) = delete;
};

[[noreturn]] void damaged(const std::string& detail)
{
    throw DocumentError(reasons::kDamaged, "compound file: " + detail);
}

void readFully(Input& input, std::int64_t offset, unsigned char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const std::size_t n =
            input.readAt(offset + static_cast<std::int64_t>(done), buffer + done, size - done);
        if (n == 0)
            damaged("cut short in its allocation tables");
        done += n;
    }
}

// libgsf sizes some of its tables by what the header claims rather than by what the file
// holds: a table of every block for the allocation table, and for the directory a table of
// 128 bytes for each of its bytes. Claims a real file never makes are refused here, so memory
// stays bounded whatever the header says.
void checkHeader(Input& input)
{
    constexpr std::size_t kHeaderSize = 512;
    constexpr std::int64_t kMaxDirectoryBytes = 128 * 1024; // 1024 entries
    std::array<unsigned char, kHeaderSize> header{};
    readFully(input, 0, header.data(), header.size());

    const unsigned shift = readLe16(&header[0x1E]);
    if (readLe16(&header[0x1C]) != 0xFFFE || (shift != 9 && shift != 12) ||
        readLe16(&header[0x20]) != 6 || readLe32(&header[0x38]) != 4096)
        damaged("an unusual header");
    const std::int64_t sector = std::int64_t(1) << shift;
    const std::int64_t sectors = (input.size() - sector + sector - 1) / sector;
    const std::int64_t perFatSector = sector / 4;
    const std::int64_t fatSectors = readLe32(&header[0x2C]);
    if (sectors <= 0 || fatSectors > 2 * (sectors / perFatSector + 1) + 8)
        damaged("an allocation table larger than the file");

    const std::uint32_t firstDifat = readLe32(&header[0x44]);
    const std::int64_t difatSectors = readLe32(&header[0x48]);
    // The allocation table's k-th sector, through the header's list and then the chain of
    // further lists; kNone when the file does not say.
    constexpr std::uint32_t kNone = 0xFFFFFFFF;
    auto fatSector = [&](std::int64_t k) -> std::uint32_t {
        if (k < 109)
            return readLe32(&header[0x4C + 4 * k]);
        k -= 109;
        std::uint32_t list = firstDifat;
        unsigned char entry[4];
        for (std::int64_t hop = 0; hop < k / (perFatSector - 1); ++hop) {
            if (hop >= difatSectors || list >= sectors)
                return kNone;
            readFully(input, sector + list * sector + (perFatSector - 1) * 4, entry, 4);
            list = readLe32(entry);
        }
        if (list >= sectors)
            return kNone;
        readFully(input, sector + list * sector + (k % (perFatSector - 1)) * 4, entry, 4);
        return readLe32(entry);
    };

    // The directory names the streams: a directory cut short would show a Word document as
    // some other compound file, so every sector of it must be in the file.
    const std::int64_t whole = (input.size() - sector) / sector;
    std::uint32_t block = readLe32(&header[0x30]);
    std::int64_t length = 0;
    // The root has no siblings; libgsf would build them and lose them.
    const std::uint32_t first = block;
    if (first < whole) {
        unsigned char links[8];
        readFully(input, sector + first * sector + 68, links, 8);
        if (readLe32(links) != kNone || readLe32(links + 4) != kNone)
            damaged("a root with siblings");
    }
    while (block != 0xFFFFFFFE) {
        if (block >= whole)
            damaged("a directory past the end of the file");
        if (++length * sector > kMaxDirectoryBytes)
            damaged("a directory too large, or in a loop");
        const std::uint32_t fat = fatSector(block / perFatSector);
        if (fat >= whole)
            damaged("an allocation table past the end of the file");
        unsigned char next[4];
        readFully(input, sector + fat * sector + (block % perFatSector) * 4, next, 4);
        block = readLe32(next);
    }
}

// The simple uppercase of a character, for the letters a name the readers look for can hold:
// ASCII's, and the two others whose uppercase is one of them (dotless i and long s).
char32_t upperForName(char32_t c)
{
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 'A';
    if (c == 0x0131)
        return 'I';
    if (c == 0x017F)
        return 'S';
    return c;
}

// The next character of UTF-8 text, U+FFFD for a byte that starts none.
char32_t nextCharacter(std::string_view& text)
{
    const auto byte = static_cast<unsigned char>(text[0]);
    const std::size_t length = byte < 0x80    ? 1
                               : byte >= 0xF0 ? 4
                               : byte >= 0xE0 ? 3
                               : byte >= 0xC0 ? 2
                                              : 0;
    if (length == 0 || length > text.size()) {
        text.remove_prefix(1);
        return 0xFFFD;
    }
    char32_t c = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        c = c << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
    text.remove_prefix(length);
    return c;
}

} // namespace

// A compound file's names are equal when their uppercase forms are, character by character.
bool sameEntryName(std::string_view entry, std::string_view name)
{
    while (!entry.empty() && !name.empty()) {
        if (upperForName(nextCharacter(entry)) != upperForName(nextCharacter(name)))
            return false;
    }
    return entry.empty() && name.empty();
}

CompoundFile::CompoundFile(Input& input, std::function<void(std::int64_t)> onRead)
    : m_shared(std::make_shared<Shared>()), m_bytesRead(&m_shared->bytesRead), m_infile(nullptr)
{
    if (input.size() < 0)
        throw DocumentError(reasons::kNeedsFile, "a compound file is read at offsets");
    checkHeader(input);
    m_shared->input = &input;
    m_shared->onRead = std::move(onRead);
    m_shared->nextReport = kReportEvery;

    InLibrary quiet;
    InputObject* source = newInputObject(m_shared, input.size());
    GError* error = nullptr;
    GsfInfile* infile = gsf_infile_msole_new(GSF_INPUT(source), &error);
    g_object_unref(source);
    rethrowInputError();
    if (infile == nullptr) {
        const std::string detail = error ? error->message : "unreadable";
        g_clear_error(&error);
        damaged(detail);
    }
    g_clear_error(&error);
    m_infile = infile;
}

CompoundFile::~CompoundFile()
{
    if (m_infile)
        g_object_unref(m_infile);
}

int CompoundFile::find(const std::string& name) const
{
    auto* infile = static_cast<GsfInfile*>(m_infile);
    const int n = gsf_infile_num_children(infile);
    for (int i = 0; i < n; ++i) {
        const char* entry = gsf_infile_name_by_index(infile, i);
        if (entry && sameEntryName(entry, name))
            return i;
    }
    return -1;
}

bool CompoundFile::has(const std::string& name) const
{
    return find(name) >= 0;
}

CompoundStream CompoundFile::open(const std::string& name)
{
    InLibrary quiet;
    const int index = find(name);
    GsfInput* child =
        index < 0 ? nullptr : gsf_infile_child_by_index(static_cast<GsfInfile*>(m_infile), index);
    if (child == nullptr) {
        rethrowInputError();
        damaged("no readable stream " + name);
    }
    return CompoundStream(*this, child);
}

void CompoundFile::rethrowInputError()
{
    if (m_shared->error) {
        std::exception_ptr error = m_shared->error;
        m_shared->error = nullptr;
        std::rethrow_exception(error);
    }
}

CompoundStream::CompoundStream(CompoundFile& file, void* gsfInput)
    : m_file(&file), m_input(gsfInput), m_size(gsf_input_size(static_cast<GsfInput*>(gsfInput)))
{
}

CompoundStream::CompoundStream(CompoundStream&& other) noexcept
    : m_file(other.m_file), m_input(other.m_input), m_size(other.m_size)
{
    other.m_input = nullptr;
}

CompoundStream::~CompoundStream()
{
    if (m_input)
        g_object_unref(m_input);
}

void CompoundStream::read(std::int64_t offset, unsigned char* buffer, std::size_t size)
{
    if (size == 0)
        return;
    InLibrary quiet;
    auto* input = static_cast<GsfInput*>(m_input);
    if (offset < 0 || offset > m_size || static_cast<std::int64_t>(size) > m_size - offset)
        damaged("a read past the end of a stream");
    const bool ok = !gsf_input_seek(input, offset, G_SEEK_SET) &&
                    gsf_input_read(input, size, buffer) != nullptr;
    m_file->rethrowInputError();
    if (!ok)
        damaged("a stream whose blocks cannot be read");
}

} // namespace documents
