/*
 * Reads a zip through libzip, with a callback that turns libzip's requests into reads at offsets
 * of the input. Construction measures the central directory before libzip loads it; open() then
 * hands out entries that inflate as they are read, a large one on its own thread through a ring of
 * blocks. Exceptions from the input are parked in the shared Source and rethrown by fail(). The
 * input must outlive the container, and the container its entries.
 */
#include "documents/ZipContainer.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>
#include <zip.h>

namespace documents {

// The position follows libzip's seeks back and forth, while consumed just grows: bytes read twice
// count twice, and progress does not step back.
struct ZipContainer::Source
{
    Input& input;
    std::int64_t size;
    std::int64_t position = 0;
    std::int64_t consumed = 0;
    zip_error_t error;
    // What the input threw, kept until libzip has returned: it must not unwind through libzip.
    std::exception_ptr thrown;

    Source(Input& in) : input(in), size(in.size()) { zip_error_init(&error); }
    ~Source() { zip_error_fini(&error); }

    zip_int64_t read(void* data, zip_uint64_t length)
    {
        const std::int64_t left = std::max<std::int64_t>(0, size - position);
        // Cut to what is left and to 1 GiB a call: at position 90 of 100 bytes, a request for 64
        // becomes 10. A position past the end gives 0, not a negative length.
        const auto want = static_cast<std::size_t>(std::min<zip_uint64_t>(
            length, static_cast<zip_uint64_t>(std::min<std::int64_t>(left, 1 << 30))));
        std::size_t n = 0;
        try {
            n = input.readAt(position, static_cast<unsigned char*>(data), want);
        } catch (...) {
            thrown = std::current_exception();
            // Set before -1 is returned, because libzip then asks for the error with
            // ZIP_SOURCE_ERROR.
            zip_error_set(&error, ZIP_ER_READ, 0);
            return -1;
        }
        position += static_cast<std::int64_t>(n);
        consumed += static_cast<std::int64_t>(n);
        return static_cast<zip_int64_t>(n);
    }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length,
                                zip_source_cmd_t command)
    {
        auto& s = *static_cast<Source*>(state);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            s.position = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return s.read(data, length);
        case ZIP_SOURCE_CLOSE:
        // Nothing is released here: the container owns the Source and may still need it after
        // libzip lets go, for a parked exception.
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            if (length < sizeof(zip_stat_t)) {
                zip_error_set(&s.error, ZIP_ER_INVAL, 0);
                return -1;
            }
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = static_cast<zip_uint64_t>(s.size);
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&s.error, data, length);
        case ZIP_SOURCE_SEEK: {
            // The helper resolves seeks from the start, the position or the end, and answers -1
            // with the error set for a target outside the input.
            const zip_int64_t to = zip_source_seek_compute_offset(
                static_cast<zip_uint64_t>(s.position), static_cast<zip_uint64_t>(s.size), data,
                length, &s.error);
            if (to < 0)
                return -1;
            s.position = to;
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return s.position;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

namespace {

std::uint64_t little(const unsigned char* p, int bytes)
{
    std::uint64_t v = 0;
    // From the last byte to the first, whatever the machine's own byte order: the bytes 50 4B 05
    // 06 give 0x06054b50.
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// libzip holds the whole central directory and an entry record for each entry: a directory no
// office document comes near is refused before libzip reads it. Anything the end record does
// not make plain is left to libzip to judge.
constexpr std::uint64_t kMaxEntries = 65535;
constexpr std::uint64_t kMaxDirectory = 16 * 1024 * 1024;

void checkDirectorySize(Input& input, std::int64_t size)
{
    // The 22 bytes of the end record, the longest comment its two-byte length allows, and the 20
    // bytes of a zip64 locator before it. A smaller input is read whole.
    const std::int64_t tail = std::min<std::int64_t>(size, 22 + 65535 + 20);
    std::vector<unsigned char> end(static_cast<std::size_t>(tail));
    const std::size_t got = input.readAt(size - tail, end.data(), end.size());
    end.resize(got);
    // Goes backwards from the last place a 22-byte record fits. The condition decrements before
    // the body runs, so exactly 22 bytes are tried at i = 0 and fewer skip the loop. When no
    // record is found the function just returns.
    for (std::size_t i = end.size() >= 22 ? end.size() - 22 + 1 : 0; i-- > 0;) {
        const unsigned char* e = end.data() + i;
        if (little(e, 4) != 0x06054b50)
            continue;
        std::uint64_t entries = little(e + 10, 2);
        std::uint64_t directory = little(e + 12, 4);
        // A zip64 end record, found through its locator just before the end record.
        if ((entries == 0xFFFF || directory == 0xFFFFFFFF) && i >= 20 &&
            little(e - 20, 4) == 0x07064b50) {
            // An offset beyond the signed 64-bit range turns negative here and is dropped by the
            // check below; the plain end record's figures then stand.
            const auto at = static_cast<std::int64_t>(little(e - 20 + 8, 8));
            unsigned char record[56];
            if (at >= 0 && at < size && input.readAt(at, record, sizeof record) == sizeof record &&
                little(record, 4) == 0x06064b50) {
                entries = little(record + 32, 8);
                directory = little(record + 40, 8);
            }
        }
        if (entries > kMaxEntries || directory > kMaxDirectory)
            throw DocumentError(reasons::kUnreadable,
                                "a central directory of " + std::to_string(entries) + " entries");
        return;
    }
}

const char* reasonFor(int code)
{
    switch (code) {
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP:
        return reasons::kEncrypted;
    case ZIP_ER_COMPNOTSUPP:
        return reasons::kUnreadable;
    default:
        return reasons::kDamaged;
    }
}

} // namespace

void ZipContainer::fail(int code, const std::string& what)
{
    // The input's own exception wins over libzip's code, which would tell just of a failed read.
    // It is cleared before the throw so that a later failure is not reported as this one.
    if (m_source->thrown) {
        std::exception_ptr thrown = m_source->thrown;
        m_source->thrown = nullptr;
        std::rethrow_exception(thrown);
    }
    if (code == ZIP_ER_MEMORY)
        throw std::bad_alloc();
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string detail = what + ": " + zip_error_strerror(&error);
    zip_error_fini(&error);
    throw DocumentError(reasonFor(code), detail);
}

ZipContainer::ZipContainer(Input& input)
{
    if (input.size() < 0)
        throw DocumentError(reasons::kNeedsFile, "a zip container is read from its end");
    checkDirectorySize(input, input.size());
    m_source = std::make_unique<Source>(input);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(Source::callback, m_source.get(), &error);
    if (!source) {
        zip_error_fini(&error);
        throw std::bad_alloc();
    }
    {
        // Opening converts each entry's DOS time through mktime(), whose time zone state glibc
        // guards with a lock of its own that ThreadSanitizer cannot see; two archives of a job
        // are opened on two threads, so one at a time, which costs nothing beside reading them.
        static std::mutex opening;
        const std::lock_guard lock(opening);
        // On success the archive takes over the source; on failure it stays with the caller, hence
        // the zip_source_free() below. The code is read out there before the error is finalised.
        m_archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    }
    if (!m_archive) {
        zip_source_free(source);
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        fail(code, "zip not opened");
    }
    zip_error_fini(&error);
    m_shown = m_source->consumed;
}

ZipContainer::~ZipContainer()
{
    // Closes the archive without writing. It has to happen while m_source is alive, since libzip
    // still calls back into it; members are destroyed after this body.
    if (m_archive)
        zip_discard(m_archive);
}

std::optional<std::uint64_t> ZipContainer::find(std::string_view name) const
{
    const std::string n(name);
    zip_int64_t index = zip_name_locate(m_archive, n.c_str(), 0);
    if (index < 0)
        index = zip_name_locate(m_archive, n.c_str(), ZIP_FL_NOCASE);
    if (index < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(index);
}

std::uint64_t ZipContainer::entries() const
{
    const zip_int64_t n = zip_get_num_entries(m_archive, 0);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::string ZipContainer::nameOf(std::uint64_t index) const
{
    const char* name = zip_get_name(m_archive, index, 0);
    return name ? name : "";
}

std::int64_t ZipContainer::sizeOf(std::uint64_t index) const
{
    zip_stat_t st;
    if (zip_stat_index(m_archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return -1;
    // Capped so that a huge size cannot turn negative and pass for the -1 of an unknown one.
    return static_cast<std::int64_t>(
        std::min<zip_uint64_t>(st.size, std::numeric_limits<std::int64_t>::max()));
}

// Inflating runs at about twice the speed of reading the XML it gives; an entry smaller than
// this is read before a thread would have started.
constexpr zip_uint64_t kAheadFrom = 1024 * 1024;

std::unique_ptr<ZipContainer::Entry> ZipContainer::open(std::uint64_t index)
{
    zip_file_t* file = zip_fopen_index(m_archive, index, 0);
    const char* name = zip_get_name(m_archive, index, 0);
    const std::string shown = name ? name : "?";
    if (!file)
        fail(zip_error_code_zip(zip_get_error(m_archive)), "entry " + shown + " not opened");
    m_shown = m_source->consumed;
    zip_stat_t st;
    // An entry of exactly 1 MiB already goes ahead; one of unknown size is inflated on its
    // reader's thread.
    const bool ahead = zip_stat_index(m_archive, index, 0, &st) == 0 &&
                       (st.valid & ZIP_STAT_SIZE) && st.size >= kAheadFrom;
    return std::unique_ptr<Entry>(new Entry(*this, file, shown, ahead));
}

// The blocks inflated ahead: a small ring the inflating thread fills and the reader empties,
// in order, the inflater's exception last.
struct ZipContainer::Entry::Ahead
{
    static constexpr std::size_t kBlock = 128 * 1024;
    static constexpr std::size_t kBlocks = 4;

    struct Block
    {
        std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(kBlock);
        std::size_t size = 0;
        // The Source's count when this block was done. It travels with the bytes, so the reader
        // need not touch the Source while the other thread uses it.
        std::int64_t consumed = 0;
    };

    std::mutex mutex;
    std::condition_variable changed;
    Block blocks[kBlocks];
    std::size_t first = 0;  // the block the reader is on
    std::size_t filled = 0; // blocks ready from first on
    std::size_t taken = 0;  // bytes of the first block the reader has had
    bool ended = false;
    bool stop = false;
    std::exception_ptr error;
    std::thread thread;

    // Inflates into the slot after the ready ones with the lock released, then counts it as ready.
    // The reader touches just the counted blocks, so the two do not meet in one. It leaves on
    // stop, at the end of the entry or after an exception.
    void run(Entry& entry)
    {
        for (;;) {
            std::size_t slot;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || filled < kBlocks; });
                if (stop)
                    return;
                // Stays right after the lock is released: first 3 and filled 2 give slot 1, and if
                // the reader then frees a block, first 0 and filled 1 still give 1.
                slot = (first + filled) % kBlocks;
            }
            Block& block = blocks[slot];
            std::exception_ptr thrown;
            try {
                block.size = entry.inflate(block.bytes.get(), kBlock);
                block.consumed = entry.m_owner.m_source->consumed;
            } catch (...) {
                thrown = std::current_exception();
            }
            std::lock_guard lock(mutex);
            // A failed or empty block is not counted, and the blocks already counted are still
            // delivered before the reader learns of the error or the end.
            if (thrown) {
                error = thrown;
                ended = true;
            } else if (block.size == 0) {
                ended = true;
            } else {
                ++filled;
            }
            changed.notify_all();
            if (ended)
                return;
        }
    }

    // Gives at most the rest of one block: with 100 KiB of a 128 KiB block taken, a request for 64
    // KiB gets 28. Once the ready blocks are used up, a stored error is thrown once; calls after
    // that return 0.
    std::size_t next(char* buffer, std::size_t size, std::int64_t& shown)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return filled > 0 || ended; });
        if (filled == 0) {
            if (error) {
                std::exception_ptr e = error;
                error = nullptr;
                std::rethrow_exception(e);
            }
            return 0;
        }
        Block& block = blocks[first];
        const std::size_t n = std::min(size, block.size - taken);
        std::memcpy(buffer, block.bytes.get() + taken, n);
        taken += n;
        shown = block.consumed;
        // A block read in part stays counted, which keeps the inflater from writing over it.
        if (taken == block.size) {
            first = (first + 1) % kBlocks;
            --filled;
            taken = 0;
            changed.notify_all();
        }
        return n;
    }

    void halt()
    {
        {
            std::lock_guard lock(mutex);
            // Set under the mutex; otherwise the inflater could test it just before the change and
            // then sleep through the notification, and the join would hang.
            stop = true;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
    }
};

ZipContainer::Entry::Entry(ZipContainer& owner, zip_file* file, std::string name, bool ahead)
    : m_owner(owner), m_file(file), m_name(std::move(name))
{
    if (!ahead)
        return;
    m_ahead = std::make_unique<Ahead>();
    try {
        // The thread uses this entry through its address, and starts after m_file, m_name and
        // m_ahead are set.
        m_ahead->thread = std::thread([this] { m_ahead->run(*this); });
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the file is
        // closed here.
        zip_fclose(m_file);
        throw;
    }
}

ZipContainer::Entry::~Entry()
{
    // The inflater stops after the block it is on, before the file it reads is closed.
    if (m_ahead)
        m_ahead->halt();
    zip_fclose(m_file);
}

// Runs on the inflating thread or on the reader's. On the former, what fail() throws is caught in
// run() and handed to the reader by next(). A result of 0 is the end of the entry.
std::size_t ZipContainer::Entry::inflate(char* buffer, std::size_t size)
{
    const zip_int64_t n = zip_fread(m_file, buffer, size);
    if (n < 0)
        m_owner.fail(zip_error_code_zip(zip_file_get_error(m_file)), "entry " + m_name);
    return static_cast<std::size_t>(n);
}

std::size_t ZipContainer::Entry::next(char* buffer, std::size_t size)
{
    if (m_ahead)
        return m_ahead->next(buffer, size, m_owner.m_shown);
    const std::size_t n = inflate(buffer, size);
    m_owner.m_shown = m_owner.m_source->consumed;
    return n;
}

const std::int64_t& ZipContainer::consumed() const
{
    // A reference, so a caller can keep it and watch the count move while entries are read, as
    // long as the container lives.
    return m_shown;
}

std::int64_t ZipContainer::size() const
{
    return m_source->size;
}

} // namespace documents
