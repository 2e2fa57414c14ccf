#pragma once

#include "platform/Failure.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// What a name or an open file stands for.
enum class FileKind {
    Regular, // bytes that can be read at any offset, by any thread
    Pipe,    // a pipe, FIFO or socket: read in order, and it may make the reader wait
    Folder,
    Other, // a device, a terminal: read in order, if at all
};

struct FileStatus
{
    FileKind kind = FileKind::Other;
    // A regular file's bytes; 0 for anything else.
    std::int64_t size = 0;
};

// What the file a UTF-8 name stands for is, links followed; nullopt when the name stands for
// nothing (missing, unnamable, not to be looked at). Never opens the file, so it never blocks.
std::optional<FileStatus> statusOf(const std::string& name);

// The bytes of the regular file a UTF-8 name stands for, as a run's bar takes them, or 0 when
// they cannot be had. On Windows the file is opened for reading with no sharing, so a file that
// any other handle has open, in this program or another, gives 0 too; elsewhere it is never
// opened. Never throws.
std::int64_t fileSizeOf(const std::string& name);

// What one read gave: bytes, 0 at the end, or the failure.
struct ReadResult
{
    std::size_t bytes = 0;
    std::optional<Failure> failure;
};

// A file open for reading, by its UTF-8 name, or standard input. Closed when it goes, unless it
// is standard input, which the process keeps.
class File
{
public:
    // Opens the file of that name without waiting for a FIFO's writer. Throws SystemError
    // (IsFolder for a folder, BadName for a name with a NUL in it).
    static File open(const std::string& name);
    // Standard input, when it is a regular file, a pipe, a FIFO or a socket; throws SystemError
    // (NotSupported for a terminal or a device: no text someone handed the program).
    static File standardInput();

    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    FileKind kind() const { return m_kind; }
    // The name it was opened by; empty for standard input.
    const std::string& name() const { return m_name; }
    // Up to size bytes at offset, or where the file stands for a negative offset. Reads at
    // offsets are safe on several threads at once; where the file stands after one is the
    // system's to say (Windows moves it past what was read), so a file is read one way only.
    // Never throws: a failure is in the result.
    ReadResult read(void* buffer, std::size_t size, std::int64_t offset) const;
    // Waits at most ms milliseconds for data to read; says whether some may have come. Throws
    // SystemError.
    bool waitForData(int ms) const;
    // The size now. Throws SystemError.
    std::int64_t size() const;
    // A name that opens this very file, for a library that opens files itself.
    std::string pathForLibrary() const;
    // Releases the file (standard input stays open). Throws SystemError when closing fails,
    // although the file counts as closed then too.
    void close();

private:
    File(std::intptr_t handle, bool owned, FileKind kind, std::string name);

    std::intptr_t m_handle;
    bool m_owned;
    FileKind m_kind;
    std::string m_name;
};

// How a reader reads a file: File::read when empty. Tests put failures or slow reads in here.
// May be called from a helper thread.
using ReadCall = std::function<ReadResult(const File& file, void* buffer, std::size_t size,
                                          std::int64_t offset)>;

} // namespace platform
