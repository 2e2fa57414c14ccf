/*
 * Reads a compound file through libolecf and offers the root's entries as a Container of Streams.
 * openWithOlecf wraps the Source in an IoHandle, gives it to libbfio as a table of callbacks, and
 * opens the libolecf file on top; the library's reads then come back through seekIoHandle and
 * readIoHandle. Exceptions stop at readIoHandle, which leaves them with the Source and returns -1.
 * Once the library has returned, openWithOlecf and readRoot rethrow them, while the open and read
 * methods leave that to their caller.
 */
#include "documents/CompoundContainer.h"

#include <libbfio.h>
#include <libolecf.h>

namespace documents::compound {

namespace {

// libolecf reads the container through a file-io handle of libbfio whose functions read the
// document's Input at offsets: nothing is loaded whole, and a document held in memory reads
// the same way. Every stream of the file reads through the one handle, seeking before it reads.
struct IoHandle
{
    std::shared_ptr<Source> source;
    ReadAhead window;
    std::int64_t offset = 0;
    // Kept for libbfio's question in ioHandleIsOpen; reads do not depend on it.
    bool open = false;
};

IoHandle* asIoHandle(intptr_t* handle)
{
    return reinterpret_cast<IoHandle*>(handle);
}

int freeIoHandle(intptr_t** handle, libbfio_error_t**)
{
    delete asIoHandle(*handle);
    *handle = nullptr;
    return 1;
}

// The copy shares the Source but starts with an empty window, at offset 0 and closed, so the two
// handles do not disturb each other's position.
int cloneIoHandle(intptr_t** destination, intptr_t* source, libbfio_error_t**)
{
    if (source == nullptr) {
        *destination = nullptr;
        return 1;
    }
    auto* copy = new IoHandle;
    copy->source = asIoHandle(source)->source;
    *destination = reinterpret_cast<intptr_t*>(copy);
    return 1;
}

int openIoHandle(intptr_t* handle, int accessFlags, libbfio_error_t**)
{
    if ((accessFlags & LIBBFIO_ACCESS_FLAG_WRITE) != 0)
        return -1;
    asIoHandle(handle)->open = true;
    return 1;
}

int closeIoHandle(intptr_t* handle, libbfio_error_t**)
{
    asIoHandle(handle)->open = false;
    // libbfio's close reports success as 0, unlike the other callbacks, where it is 1.
    return 0;
}

// The blocks libolecf asks for are taken from a window read ahead, copied out of it.
ssize_t readIoHandle(intptr_t* handle, uint8_t* buffer, size_t size, libbfio_error_t**)
{
    IoHandle& self = *asIoHandle(handle);
    Source& source = *self.source;
    if (source.failed() || self.offset < 0)
        return -1;
    try {
        const std::int64_t left = std::max<std::int64_t>(source.size() - self.offset, 0);
        // Cut to what the file still holds, and to what the signed return value can express. With
        // 100 bytes left, a request for 512 becomes 100; at or past the end it becomes 0, which
        // tells the library the data has ended.
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(
            left, static_cast<std::int64_t>(std::min<size_t>(size, SSIZE_MAX))));
        if (n == 0)
            return 0;
        // A request larger than the window goes straight into the caller's buffer, so the window
        // does not grow. The direct read also takes over when the window cannot supply n bytes,
        // and may then return fewer.
        const unsigned char* bytes =
            n <= ReadAhead::kWindow ? self.window.at(source, self.offset, n) : nullptr;
        std::size_t got = n;
        if (bytes != nullptr)
            std::copy(bytes, bytes + n, buffer);
        else
            got = source.read(self.offset, buffer, n);
        // Moves by what was really read, so that the next read without a seek goes on from there.
        self.offset += static_cast<std::int64_t>(got);
        return static_cast<ssize_t>(got);
    } catch (...) {
        source.keepError();
        return -1;
    }
}

ssize_t writeIoHandle(intptr_t*, const uint8_t*, size_t, libbfio_error_t**)
{
    return -1;
}

off64_t seekIoHandle(intptr_t* handle, off64_t offset, int whence, libbfio_error_t**)
{
    IoHandle& self = *asIoHandle(handle);
    std::int64_t base = 0;
    if (whence == SEEK_CUR)
        base = self.offset;
    else if (whence == SEEK_END)
        base = self.source->size();
    else if (whence != SEEK_SET)
        return -1;
    // Refuses a position before the start. In a file of 1000 bytes, -200 from the end gives 800,
    // while -1001 is less than -1000 and fails. A position past the end is accepted, and a read
    // there returns 0.
    if (offset < -base)
        return -1;
    self.offset = base + offset;
    return self.offset;
}

int ioHandleExists(intptr_t*, libbfio_error_t**)
{
    return 1;
}

int ioHandleIsOpen(intptr_t* handle, libbfio_error_t**)
{
    return asIoHandle(handle)->open ? 1 : 0;
}

int ioHandleSize(intptr_t* handle, size64_t* size, libbfio_error_t**)
{
    *size = static_cast<size64_t>(asIoHandle(handle)->source->size());
    return 1;
}

// The message of a libolecf error, which is freed.
std::string messageOf(libolecf_error_t*& error)
{
    // Stands in when the library set no error or its message cannot be printed.
    std::string text = "unreadable";
    if (error != nullptr) {
        char message[512];
        if (libolecf_error_sprint(error, message, sizeof message) > 0)
            text = message;
        libolecf_error_free(&error);
    }
    return text;
}

// Accepts null, so that cleanup can call it whether or not an item was obtained.
void freeItem(libolecf_item_t*& item)
{
    if (item != nullptr)
        libolecf_item_free(&item, nullptr);
}

class OlecfStream : public Stream
{
public:
    OlecfStream(libolecf_item_t* item, std::uint32_t size) : m_item(item), m_size(size) {}
    ~OlecfStream() override { freeItem(m_item); }
    OlecfStream(const OlecfStream&) = delete;
    OlecfStream& operator=(const OlecfStream&) = delete;

    std::int64_t size() const override { return m_size; }
    bool read(std::int64_t offset, unsigned char* buffer, std::size_t size) override
    {
        libolecf_error_t* error = nullptr;
        // The seek returns the offset reached and the read the bytes delivered; both must match
        // exactly, so a short read is a failure.
        const bool ok =
            libolecf_stream_seek_offset(m_item, offset, SEEK_SET, &error) == offset &&
            libolecf_stream_read_buffer(m_item, buffer, size, &error) == static_cast<ssize_t>(size);
        if (error != nullptr)
            libolecf_error_free(&error);
        return ok;
    }

private:
    libolecf_item_t* m_item;
    std::int64_t m_size;
};

class OlecfContainer : public Container
{
public:
    OlecfContainer(std::shared_ptr<Source> source, libbfio_handle_t* handle, libolecf_file_t* file)
        : m_source(std::move(source)), m_handle(handle), m_file(file)
    {
    }
    ~OlecfContainer() override
    {
        // The order matters: the root item belongs to the open file, and the file reads through
        // the handle, so the handle goes last. Freeing it also frees the IoHandle, through
        // freeIoHandle.
        freeItem(m_root);
        libolecf_file_close(m_file, nullptr);
        libolecf_file_free(&m_file, nullptr);
        libbfio_handle_free(&m_handle, nullptr);
    }
    OlecfContainer(const OlecfContainer&) = delete;
    OlecfContainer& operator=(const OlecfContainer&) = delete;

    // Reads the root storage's list of entries.
    void readRoot()
    {
        libolecf_error_t* error = nullptr;
        int count = 0;
        if (libolecf_file_get_root_item(m_file, &m_root, &error) != 1 || m_root == nullptr ||
            libolecf_item_get_number_of_sub_items(m_root, &count, &error) != 1)
            fail(error);
        for (int i = 0; i < count; ++i) {
            libolecf_item_t* item = nullptr;
            std::size_t size = 0;
            std::string name;
            if (libolecf_item_get_sub_item(m_root, i, &item, &error) != 1 ||
                libolecf_item_get_utf8_name_size(item, &size, &error) != 1)
                fail(error, item);
            if (size > 0) {
                name.resize(size);
                if (libolecf_item_get_utf8_name(item, reinterpret_cast<uint8_t*>(name.data()), size,
                                                &error) != 1)
                    fail(error, item);
                // The size libolecf gives counts the closing NUL: "WordDocument" comes as 13
                // bytes, the NUL is found at 12, and the name is cut to 12.
                name.resize(name.find('\0') == std::string::npos ? size : name.find('\0'));
            }
            freeItem(item);
            // A name of size 0 is added as an empty string, which keeps the positions in m_names
            // equal to the sub-item indexes open uses.
            m_names.push_back(std::move(name));
        }
    }

    const std::vector<std::string>& names() const override { return m_names; }
    std::unique_ptr<Stream> open(std::size_t index) override
    {
        libolecf_error_t* error = nullptr;
        libolecf_item_t* item = nullptr;
        uint8_t type = 0;
        uint32_t size = 0;
        // A storage fails the type test and so yields null, like an item that cannot be read.
        const bool ok =
            libolecf_item_get_sub_item(m_root, static_cast<int>(index), &item, &error) == 1 &&
            libolecf_item_get_type(item, &type, &error) == 1 && type == LIBOLECF_ITEM_TYPE_STREAM &&
            libolecf_item_get_size(item, &size, &error) == 1;
        if (error != nullptr)
            libolecf_error_free(&error);
        if (!ok) {
            freeItem(item);
            return nullptr;
        }
        // The stream takes over the item and frees it in its destructor.
        return std::make_unique<OlecfStream>(item, size);
    }

private:
    [[noreturn]] void fail(libolecf_error_t*& error, libolecf_item_t* item = nullptr)
    {
        freeItem(item);
        const std::string detail = messageOf(error);
        // After the item and the error are freed, since this may throw. The input's own exception
        // goes before the library's message about it.
        m_source->rethrow();
        damaged(detail);
    }

    std::shared_ptr<Source> m_source;
    libbfio_handle_t* m_handle;
    libolecf_file_t* m_file;
    libolecf_item_t* m_root = nullptr;
    std::vector<std::string> m_names;
};

} // namespace

std::unique_ptr<Container> openWithOlecf(const std::shared_ptr<Source>& source)
{
    auto* io = new IoHandle;
    io->source = source;
    libbfio_handle_t* handle = nullptr;
    libbfio_error_t* bfioError = nullptr;
    if (libbfio_handle_initialize(&handle, reinterpret_cast<intptr_t*>(io), freeIoHandle,
                                  cloneIoHandle, openIoHandle, closeIoHandle, readIoHandle,
                                  writeIoHandle, seekIoHandle, ioHandleExists, ioHandleIsOpen,
                                  ioHandleSize, LIBBFIO_FLAG_IO_HANDLE_MANAGED, &bfioError) != 1) {
        // The handle was not made, so the IoHandle still belongs to this function; from here on
        // libbfio owns it and frees it with the handle.
        delete io;
        if (bfioError != nullptr)
            libbfio_error_free(&bfioError);
        throw std::bad_alloc();
    }
    libolecf_file_t* file = nullptr;
    libolecf_error_t* error = nullptr;
    if (libolecf_file_initialize(&file, &error) != 1) {
        libbfio_handle_free(&handle, nullptr);
        if (error != nullptr)
            libolecf_error_free(&error);
        throw std::bad_alloc();
    }
    if (libolecf_file_open_file_io_handle(file, handle, LIBOLECF_OPEN_READ, &error) != 1) {
        const std::string detail = messageOf(error);
        libolecf_file_free(&file, nullptr);
        libbfio_handle_free(&handle, nullptr);
        source->rethrow();
        damaged(detail);
    }
    auto container = std::make_unique<OlecfContainer>(source, handle, file);
    // Run on a finished container and not in its constructor: if it throws, the destructor still
    // frees the root item, the file and the handle.
    container->readRoot();
    return container;
}

} // namespace documents::compound
