#pragma once

#include <string>

namespace platform {

// A module (a shared library) loaded into the process, unloaded when it goes unless kept.
class Module
{
public:
    // Loads the module file at path, which must be absolute: a bare name would be looked for
    // along a library path the environment sets. Throws SystemError: NotFound (or the failure
    // of looking for it) when there is no such file, BadModule when it cannot be loaded.
    static Module load(const std::string& path);

    Module(Module&& other) noexcept;
    Module& operator=(Module&& other) = delete;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module();

    // The address of the symbol of that name, or nullptr.
    void* symbol(const char* name) const;
    // Leaves the module loaded for the rest of the process.
    void keep() { m_handle = nullptr; }

private:
    explicit Module(void* handle) : m_handle(handle) {}

    void* m_handle;
};

// True for a path that names its file wherever the process stands.
bool isAbsolutePath(const std::string& path);
// The path with its links and dots resolved, or as it is where it cannot be.
std::string canonicalPath(const std::string& path);
// The folder part of a path: "/a/b/c" gives "/a/b", a bare name gives "".
std::string folderOf(const std::string& path);

} // namespace platform
