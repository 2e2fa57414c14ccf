#include "platform/File.h"

#include "platform/windows/Errors.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <windows.h>

namespace platform {

namespace {

HANDLE handleOf(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

std::intptr_t valueOf(HANDLE handle)
{
    return reinterpret_cast<std::intptr_t>(handle);
}

const std::intptr_t kNoHandle = valueOf(INVALID_HANDLE_VALUE);

FileKind kindOf(HANDLE handle)
{
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
        return FileKind::Regular;
    case FILE_TYPE_PIPE:
        return FileKind::Pipe;
    default:
        return FileKind::Other;
    }
}

// What the handle stands for, a folder told apart from a file.
std::optional<FileStatus> statusOfHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    const FileKind kind = kindOf(handle);
    if (kind != FileKind::Regular)
        return FileStatus{kind, 0};
    if (!GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return FileStatus{FileKind::Folder, 0};
    return FileStatus{
        FileKind::Regular,
        static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                  info.nFileSizeLow)};
}

// The largest read asked of the system at once: ReadFile counts in 32 bits.
constexpr std::size_t kLargestRead = std::size_t{1} << 30;

} // namespace

std::optional<FileStatus> statusOf(const std::string& name)
{
    std::wstring wide;
    try {
        wide = windows::wideName(name);
    } catch (const SystemError&) {
        return std::nullopt;
    }
    if (wide.empty())
        return std::nullopt;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return FileStatus{FileKind::Folder, 0};
        return FileStatus{
            FileKind::Regular,
            static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                      data.nFileSizeLow)};
    }
    // A link: what it leads to. Asking for no access at all opens past every other handle's
    // sharing, and reads no byte.
    const HANDLE handle =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<FileStatus> status = statusOfHandle(handle);
    CloseHandle(handle);
    return status;
}

std::int64_t fileSizeOf(const std::string& name)
{
    // Only what is a regular file by its attributes is opened: opening a pipe's or a device's
    // name would connect to it.
    const std::optional<FileStatus> status = statusOf(name);
    if (!status || status->kind != FileKind::Regular)
        return 0;
    // Reading, sharing with no one: while any other handle to the file is open the open fails
    // with a sharing violation, and the size is 0.
    const HANDLE handle = CreateFileW(windows::wideName(name).c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    const std::optional<FileStatus> opened = statusOfHandle(handle);
    CloseHandle(handle);
    return opened && opened->kind == FileKind::Regular ? opened->size : 0;
}

File::File(std::intptr_t handle, bool owned, FileKind kind, std::string name)
    : m_handle(handle), m_owned(owned), m_kind(kind), m_name(std::move(name))
{
}

File File::open(const std::string& name)
{
    const std::wstring wide = windows::wideName(name);
    // Others may read the file while it is counted, never write it: a file some program has
    // open for writing fails the open, as the text may be half written.
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A folder refuses a file's open as a denial, or as a bad name when it ends in a
        // separator.
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            throw SystemError(name, Failure::IsFolder);
        throw windows::errorOf(name, error);
    }
    return File(valueOf(handle), true, kindOf(handle), name);
}

File File::standardInput()
{
    const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    if (handle == INVALID_HANDLE_VALUE)
        throw windows::errorOf("standard input", GetLastError());
    // No handle at all, a console or the NUL device: no text someone handed the program.
    const FileKind kind = handle == nullptr ? FileKind::Other : kindOf(handle);
    if (kind != FileKind::Regular && kind != FileKind::Pipe)
        throw SystemError("standard input", Failure::NotSupported);
    return File(valueOf(handle), false, kind, "");
}

File::File(File&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kNoHandle)),
      m_owned(std::exchange(other.m_owned, false)), m_kind(other.m_kind),
      m_name(std::move(other.m_name))
{
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (m_owned && m_handle != kNoHandle)
            CloseHandle(handleOf(m_handle));
        m_handle = std::exchange(other.m_handle, kNoHandle);
        m_owned = std::exchange(other.m_owned, false);
        m_kind = other.m_kind;
        m_name = std::move(other.m_name);
    }
    return *this;
}

File::~File()
{
    if (m_owned && m_handle != kNoHandle)
        CloseHandle(handleOf(m_handle));
}

ReadResult File::read(void* buffer, std::size_t size, std::int64_t offset) const
{
    const DWORD wanted = static_cast<DWORD>(std::min(size, kLargestRead));
    DWORD got = 0;
    BOOL done;
    if (offset < 0) {
        done = ReadFile(handleOf(m_handle), buffer, wanted, &got, nullptr);
    } else {
        // The offset travels with the call, so threads reading one handle never share a
        // position.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        done = ReadFile(handleOf(m_handle), buffer, wanted, &got, &at);
    }
    if (done)
        return {got, std::nullopt};
    const DWORD error = GetLastError();
    // Past the end, and a pipe whose writer has closed it: the end of the text.
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE)
        return {0, std::nullopt};
    return {0, windows::failureOf(error)};
}

bool File::waitForData(int ms) const
{
    if (m_kind != FileKind::Pipe)
        return true;
    // An anonymous pipe cannot be waited on: it is looked into until data or its end comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(handleOf(m_handle), nullptr, 0, nullptr, &available, nullptr)) {
            const DWORD error = GetLastError();
            // The end is there to read; and a pipe that cannot be looked into (Wine's for a
            // POSIX pipe) is read at once, waiting as long as the read waits.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_NOT_SUPPORTED ||
                error == ERROR_INVALID_FUNCTION)
                return true;
            throw windows::errorOf("PeekNamedPipe", error);
        }
        if (available > 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 5)));
    }
}

std::int64_t File::size() const
{
    if (m_kind != FileKind::Regular)
        return 0;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handleOf(m_handle), &size))
        throw windows::errorOf("GetFileSizeEx", GetLastError());
    return size.QuadPart;
}

std::string File::pathForLibrary() const
{
    // The name the system has for the open file, in the form that any length takes; a
    // library opening it asks for reading only, which this handle's sharing allows.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(handleOf(m_handle), path.data(),
                                                  static_cast<DWORD>(path.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return m_name;
        if (n < path.size()) {
            path.resize(n);
            return windows::utf8Of(path);
        }
        path.resize(n + 1);
    }
}

void File::close()
{
    if (!m_owned || m_handle == kNoHandle)
        return;
    const HANDLE handle = handleOf(std::exchange(m_handle, kNoHandle));
    m_owned = false;
    if (!CloseHandle(handle))
        throw windows::errorOf("CloseHandle", GetLastError());
}

} // namespace platform
