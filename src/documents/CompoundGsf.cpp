/*
 * Reads a compound file through libgsf and offers the root's entries as a Container of Streams.
 * Control passes through the C library twice: openWithGsf, GsfContainer and GsfStream call libgsf,
 * which calls back into inputRead for its bytes. A C++ exception must not cross C frames, so
 * inputRead leaves it with the shared Source and returns failure. openWithGsf rethrows it once
 * libgsf has returned; the open and read methods leave that to their caller.
 */
#include "documents/CompoundContainer.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-impl.h>
#include <gsf/gsf-input.h>
#include <mutex>

namespace documents::compound {

namespace {

// libgsf reads the container through this GsfInput, which reads the document's Input at
// offsets: nothing is loaded whole, and a document held in memory reads the same way.
struct InputObject
{
    // Must stay the first member: GObject treats the object and its parent as one address, and
    // asInputObject relies on that.
    GsfInput parent;
    // A plain pointer, like window, since GObject hands out zeroed memory and runs no C++
    // constructors; newInputObject creates both and inputFinalize deletes them.
    std::shared_ptr<Source>* source;
    // For reads that ask for the object's own memory: the pointer given must stay valid until
    // this object's next read.
    ReadAhead* window;
};

GObjectClass* inputParentClass = nullptr;

InputObject* newInputObject(const std::shared_ptr<Source>& source, gsf_off_t size);

InputObject* asInputObject(GsfInput* input)
{
    return reinterpret_cast<InputObject*>(input);
}

// Fills libgsf's buffer or, when buffer is null, returns a pointer into the object's window. Fewer
// than size bytes count as a failure.
const guint8* inputRead(GsfInput* input, size_t size, guint8* buffer)
{
    InputObject* self = asInputObject(input);
    Source& source = **self->source;
    if (source.failed())
        return nullptr;
    const gsf_off_t offset = input->cur_offset;
    try {
        if (buffer != nullptr)
            return source.read(offset, buffer, size) == size ? buffer : nullptr;
        return self->window->at(source, offset, size);
    } catch (...) {
        source.keepError();
        return nullptr;
    }
}

gboolean inputSeek(GsfInput*, gsf_off_t, GSeekType)
{
    return FALSE; // every read is at the object's own offset
}

// The copy shares the Source but has its own window, so a pointer handed out by one object
// survives the other's reads.
GsfInput* inputDup(GsfInput* input, GError**)
{
    return GSF_INPUT(newInputObject(*asInputObject(input)->source, input->size));
}

void inputFinalize(GObject* object)
{
    InputObject* self = reinterpret_cast<InputObject*>(object);
    delete self->source;
    self->source = nullptr;
    delete self->window;
    self->window = nullptr;
    // GObject finalizers must chain up, so that the parent classes release what they hold.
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

InputObject* newInputObject(const std::shared_ptr<Source>& source, gsf_off_t size)
{
    auto* self = static_cast<InputObject*>(g_object_new(inputType(), nullptr));
    self->source = new std::shared_ptr<Source>(source);
    self->window = new ReadAhead;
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
        // A count, not a flag: with nested guards on one thread, the quiet lasts until the
        // outermost one ends.
        ++t_inLibrary;
    }
    ~InLibrary() { --t_inLibrary; }
    InLibrary(const InLibrary&) = delete;
    InLibrary& operator=(const InLibrary&) = delete;
};

class GsfStream : public Stream
{
public:
    explicit GsfStream(GsfInput* input) : m_input(input) {}
    ~GsfStream() override { g_object_unref(m_input); }
    GsfStream(const GsfStream&) = delete;
    GsfStream& operator=(const GsfStream&) = delete;

    std::int64_t size() const override { return gsf_input_size(m_input); }
    bool read(std::int64_t offset, unsigned char* buffer, std::size_t size) override
    {
        InLibrary quiet;
        // gsf_input_seek returns TRUE on failure, hence the negation.
        return !gsf_input_seek(m_input, offset, G_SEEK_SET) &&
               gsf_input_read(m_input, size, buffer) != nullptr;
    }

private:
    GsfInput* m_input;
};

class GsfContainer : public Container
{
public:
    GsfContainer(std::shared_ptr<Source> source, GsfInfile* infile)
        : m_source(std::move(source)), m_infile(infile)
    {
        const int n = gsf_infile_num_children(infile);
        for (int i = 0; i < n; ++i) {
            const char* entry = gsf_infile_name_by_index(infile, i);
            // A nameless entry still takes its place, so that an index into m_names stays the
            // index by which open asks libgsf for the child.
            m_names.emplace_back(entry ? entry : "");
        }
    }
    ~GsfContainer() override { g_object_unref(m_infile); }
    GsfContainer(const GsfContainer&) = delete;
    GsfContainer& operator=(const GsfContainer&) = delete;

    const std::vector<std::string>& names() const override { return m_names; }
    std::unique_ptr<Stream> open(std::size_t index) override
    {
        InLibrary quiet;
        GsfInput* child = gsf_infile_child_by_index(m_infile, static_cast<int>(index));
        if (child == nullptr)
            return nullptr;
        // A storage opens as an input of no bytes: it is no stream.
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            // libgsf's streams of a compound file are GsfInfiles too, but report -1 children; an
            // empty storage reports 0, hence the comparison with zero.
            g_object_unref(child);
            return nullptr;
        }
        return std::make_unique<GsfStream>(child);
    }

private:
    std::shared_ptr<Source> m_source;
    GsfInfile* m_infile;
    std::vector<std::string> m_names;
};

} // namespace

std::unique_ptr<Container> openWithGsf(const std::shared_ptr<Source>& source)
{
    InLibrary quiet;
    InputObject* input = newInputObject(source, source->size());
    GError* error = nullptr;
    GsfInfile* infile = gsf_infile_msole_new(GSF_INPUT(input), &error);
    g_object_unref(input);
    // Asked before infile is looked at, so that an exception from the input or from onRead reaches
    // the caller as itself and not as damage. Both objects are released first, because rethrow
    // leaves the function.
    if (source->failed()) {
        if (infile)
            g_object_unref(infile);
        g_clear_error(&error);
        source->rethrow();
    }
    if (infile == nullptr) {
        // Copied before g_clear_error frees the message.
        const std::string detail = error ? error->message : "unreadable";
        g_clear_error(&error);
        damaged(detail);
    }
    g_clear_error(&error);
    return std::make_unique<GsfContainer>(source, infile);
}

} // namespace documents::compound
