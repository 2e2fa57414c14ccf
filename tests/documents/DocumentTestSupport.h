#pragma once

#include "documents/Document.h"
#include "platform/File.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace documents::test {

// The bytes of a file, for fixtures and the texts they were made from.
inline std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A document held in memory, read at offsets or, with stream set, only in order.
class MemoryInput : public Input
{
public:
    explicit MemoryInput(std::string bytes, bool stream = false)
        : m_bytes(std::move(bytes)), m_stream(stream)
    {
    }

    std::int64_t size() const override
    {
        return m_stream ? -1 : static_cast<std::int64_t>(m_bytes.size());
    }

    std::size_t readAt(std::int64_t offset, unsigned char* buffer, std::size_t size) override
    {
        if (m_stream)
            throw std::logic_error("a stream read at an offset");
        return offset < 0 ? 0 : copyAt(static_cast<std::size_t>(offset), buffer, size);
    }

    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        const std::size_t n = copyAt(m_position, buffer, size);
        m_position += n;
        return n;
    }

    std::string path() const override { return {}; }

private:
    std::size_t copyAt(std::size_t offset, unsigned char* buffer, std::size_t size) const
    {
        if (offset >= m_bytes.size())
            return 0;
        const std::size_t n = std::min(size, m_bytes.size() - offset);
        std::memcpy(buffer, m_bytes.data() + offset, n);
        return n;
    }

    std::string m_bytes;
    bool m_stream;
    std::size_t m_position = 0;
};

// A file opened by its name through the platform's own calls, as the count run opens one; a
// library that opens files itself is given the name the system has for the open file.
class FileInput : public documents::Input
{
public:
    explicit FileInput(const std::string& name) : m_file(platform::File::open(name)) {}

    std::int64_t size() const override { return m_file.size(); }
    std::size_t readAt(std::int64_t offset, unsigned char* buffer, std::size_t size) override
    {
        return checked(m_file.read(buffer, size, offset));
    }
    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        return checked(m_file.read(buffer, size, -1));
    }
    std::string path() const override { return m_file.pathForLibrary(); }
    void close() { m_file.close(); }

private:
    static std::size_t checked(const platform::ReadResult& result)
    {
        if (result.failure)
            throw std::runtime_error("a test file could not be read");
        return result.bytes;
    }

    platform::File m_file;
};

// Bytes built by a test, in a file of their own in the system's temporary folder, removed when
// the input goes.
class TemporaryFileInput : public documents::Input
{
public:
    explicit TemporaryFileInput(const std::string& bytes)
    {
        std::random_device random;
        m_path = (std::filesystem::temp_directory_path() /
                  ("quorvix-test-" + std::to_string(random()) + "-" + std::to_string(random())))
                     .string();
        {
            std::ofstream out(m_path, std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (!out)
                throw std::runtime_error("cannot write " + m_path);
        }
        m_input.emplace(m_path);
    }
    TemporaryFileInput(TemporaryFileInput&& other) noexcept
        : m_path(std::exchange(other.m_path, {})), m_input(std::move(other.m_input))
    {
        other.m_input.reset();
    }
    TemporaryFileInput& operator=(TemporaryFileInput&&) = delete;
    ~TemporaryFileInput() override { remove(); }

    // Closes the file and removes it; false when it could not be removed (on Windows, while
    // someone else has it open). Closed first: Windows removes no file that is open.
    bool remove()
    {
        m_input.reset();
        std::error_code error;
        if (m_path.empty() || !std::filesystem::remove(m_path, error))
            return false;
        m_path.clear();
        return true;
    }

    std::int64_t size() const override { return m_input->size(); }
    std::size_t readAt(std::int64_t offset, unsigned char* buffer, std::size_t size) override
    {
        return m_input->readAt(offset, buffer, size);
    }
    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        return m_input->read(buffer, size);
    }
    std::string path() const override { return m_input->path(); }

private:
    std::string m_path;
    std::optional<FileInput> m_input;
};

#if !defined(_WIN32)
// A file opened by a name, as the count run gives one: through a descriptor of its own, whose
// /proc name Poppler opens again.
class DescriptorInput : public documents::Input
{
public:
    explicit DescriptorInput(int fd) : m_fd(fd)
    {
        if (m_fd < 0)
            throw std::runtime_error("no descriptor");
    }
    ~DescriptorInput() override { ::close(m_fd); }
    DescriptorInput(const DescriptorInput&) = delete;
    DescriptorInput& operator=(const DescriptorInput&) = delete;

    std::int64_t size() const override
    {
        struct stat st
        {
        };
        ::fstat(m_fd, &st);
        return st.st_size;
    }
    std::size_t readAt(std::int64_t offset, unsigned char* buffer, std::size_t size) override
    {
        const ssize_t n = ::pread(m_fd, buffer, size, offset);
        return n < 0 ? 0 : static_cast<std::size_t>(n);
    }
    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        const ssize_t n = ::read(m_fd, buffer, size);
        return n < 0 ? 0 : static_cast<std::size_t>(n);
    }
    std::string path() const override { return "/proc/self/fd/" + std::to_string(m_fd); }

private:
    int m_fd;
};
#endif

// Keeps the text a reader gives out, and how its progress calls went.
class CollectingSink : public TextSink
{
public:
    void text(std::string_view utf8) override { m_text.append(utf8); }
    void progress(std::int64_t done, std::int64_t total) override
    {
        ++m_progressCalls;
        m_lastDone = done;
        m_lastTotal = total;
    }

    const std::string& collected() const { return m_text; }
    int progressCalls() const { return m_progressCalls; }
    std::int64_t lastDone() const { return m_lastDone; }
    std::int64_t lastTotal() const { return m_lastTotal; }

private:
    std::string m_text;
    int m_progressCalls = 0;
    std::int64_t m_lastDone = 0;
    std::int64_t m_lastTotal = 0;
};

// The count of a UTF-8 text by the program's rule, one character at a time: line feeds and
// carriage returns never, spaces only when they are not skipped, every other character once.
inline std::int64_t countOf(std::string_view utf8, bool skipSpaces)
{
    std::int64_t n = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80 || byte == '\n' || byte == '\r' || (skipSpaces && byte == ' '))
            continue;
        ++n;
    }
    return n;
}

} // namespace documents::test
