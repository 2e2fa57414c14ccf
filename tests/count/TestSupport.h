#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <random>
#include <vector>
#include <windows.h>
#else
#include <sched.h>
#endif

// A path from its UTF-8 name, whatever the system's narrow names are in.
inline std::filesystem::path pathOf(std::string_view utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The UTF-8 name of a path.
inline std::string utf8Of(const std::filesystem::path& path)
{
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

// A path written with '/' as this system separates the parts of a path.
inline std::string nativePath(std::string path)
{
    std::replace(path.begin(), path.end(), '/',
                 static_cast<char>(std::filesystem::path::preferred_separator));
    return path;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
#ifdef _WIN32
        // No mkdtemp: a random name, taken only when this test made the folder.
        std::random_device random;
        for (int attempt = 0; m_path.empty(); ++attempt) {
            if (attempt == 100)
                throw std::runtime_error("no temporary folder");
            const auto candidate =
                std::filesystem::temp_directory_path() / ("quorvix-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate))
                m_path = candidate;
        }
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvix-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
#endif
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Joined as text: a name the test wants refused (bytes that are no UTF-8) is no path.
    std::string path(std::string_view name) const
    {
        return utf8Of(m_path) + static_cast<char>(std::filesystem::path::preferred_separator) +
               std::string(name);
    }

    std::string write(std::string_view name, std::string_view bytes) const
    {
        const std::string file = path(name);
        std::ofstream(pathOf(file), std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

private:
    std::filesystem::path m_path;
};

#ifdef _WIN32
// Why a test of FIFOs, which Windows has not, is skipped there.
inline constexpr const char* kNoFifos = "Windows has no FIFOs: a name in a folder is a file";

// How many handles to files, pipes and devices this process has open, as descriptors are on
// POSIX: threads, events and the like, which the C runtime makes once and keeps, are left out.
// Read from the system's table of every handle, as Wine answers GetProcessHandleCount with 0.
inline int openDescriptors()
{
    struct Entry
    {
        void* object;
        ULONG_PTR process;
        ULONG_PTR handle;
        ULONG access;
        USHORT creator;
        USHORT type;
        ULONG attributes;
        ULONG reserved;
    };
    struct Table
    {
        ULONG_PTR count;
        ULONG_PTR reserved;
        Entry entries[1];
    };
    using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    constexpr ULONG kExtendedHandleInformation = 64;
    constexpr LONG kTooSmall = static_cast<LONG>(0xC0000004);
    const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query)
        throw std::runtime_error("no NtQuerySystemInformation");
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        ULONG needed = 0;
        const LONG status = query(kExtendedHandleInformation, buffer.data(),
                                  static_cast<ULONG>(buffer.size()), &needed);
        if (status == kTooSmall) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0)
            throw std::runtime_error("the system's handle table cannot be read");
        break;
    }
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    int n = 0;
    for (ULONG_PTR i = 0; i < table->count; ++i)
        if (table->entries[i].process == GetCurrentProcessId()) {
            SetLastError(NO_ERROR);
            const HANDLE handle = reinterpret_cast<HANDLE>(table->entries[i].handle);
            if (GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR)
                ++n;
        }
    return n;
}

// A pipe of the C library's descriptors, read end first, raw bytes both ways.
inline int makePipe(int fds[2])
{
    return ::_pipe(fds, 65536, _O_BINARY);
}

// The device that reads as empty.
inline constexpr const char* kNullDevice = "NUL";

// A console for input, or -1 where the process can have none.
inline int openTerminal()
{
    return ::_open("CONIN$", _O_RDWR | _O_BINARY);
}

// A file of size bytes, sparse where the file system allows it so it takes no space.
inline bool makeSizedFile(const std::string& name, std::int64_t size)
{
    const HANDLE file = CreateFileW(pathOf(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD ignored = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = size;
    const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return sized;
}
#else
// How many descriptors this process has open.
inline int openDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

inline int makePipe(int fds[2])
{
    return ::pipe(fds);
}

inline constexpr const char* kNullDevice = "/dev/null";

// A pseudo-terminal, or -1 where the sandbox has none.
inline int openTerminal()
{
    return ::posix_openpt(O_RDWR | O_NOCTTY);
}

// A sparse file of size bytes: it reads as NUL bytes without taking disk space.
inline bool makeSizedFile(const std::string& name, std::int64_t size)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0)
        return false;
    const bool sized = ::ftruncate(fd, size) == 0;
    ::close(fd);
    return sized;
}
#endif

// Whether this system lets a test make symbolic links: Wine does not, nor Windows without the
// privilege to.
inline bool symlinksSupported()
{
    static const bool supported = [] {
        const TempDir dir;
        std::error_code error;
        std::filesystem::create_symlink(pathOf(dir.path("target")), pathOf(dir.path("link")),
                                        error);
        return !error;
    }();
    return supported;
}

// Puts another descriptor (or none, for -1) in place of standard input until destroyed. On
// Windows the C library hands the descriptor's handle to the system as standard input too.
class StdinReplacement
{
public:
    explicit StdinReplacement(int fd) : m_saved(::dup(STDIN_FILENO))
    {
        if (fd >= 0)
            ::dup2(fd, STDIN_FILENO);
        else
            ::close(STDIN_FILENO);
    }
    ~StdinReplacement()
    {
        if (m_saved >= 0) {
            ::dup2(m_saved, STDIN_FILENO);
            ::close(m_saved);
        } else {
            ::close(STDIN_FILENO);
        }
    }
    StdinReplacement(const StdinReplacement&) = delete;
    StdinReplacement& operator=(const StdinReplacement&) = delete;

private:
    int m_saved;
};

// Runs body on a thread of its own and ends the test program at once, with a message, when body
// has not returned within limit: a fault that would hang the suite fails it instead.
inline void finishWithin(std::chrono::seconds limit, const char* what, std::function<void()> body)
{
    std::packaged_task<void()> task(std::move(body));
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: %s did not finish within %lld s\n", what,
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    runner.join();
    done.get();
}

// Limits the calling thread, and the threads it starts from now on, to the first processor it
// may use; false when the system refuses. On Windows, where a thread's own mask is not passed
// on, the whole process's.
inline bool pinToOneProcessor()
{
#ifdef _WIN32
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
        return false;
    return SetProcessAffinityMask(GetCurrentProcess(), process & (~process + 1));
#else
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return false;
    int first = 0;
    while (!CPU_ISSET(first, &set))
        ++first;
    CPU_ZERO(&set);
    CPU_SET(first, &set);
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
#endif
}

// Spins until done() holds or the limit passes; says whether it holds.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return done();
}
