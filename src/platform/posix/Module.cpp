/*
 * Loads a shared library by its absolute path, looks up symbols in it and unloads it when the
 * owning Module is destroyed; the path helpers work for POSIX names.
 */
#include "platform/Module.h"

#include "platform/posix/Errors.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>
#include <utility>

namespace platform {

Module Module::load(const std::string& path)
{
    // dlopen searches the system's library folders for a name without a slash, so only a full path
    // is let through.
    if (!isAbsolutePath(path))
        throw SystemError("not an absolute path: " + path, Failure::NotFound);
    // Tells a file that cannot be found, reported by its errno, from one that dlopen turns down as
    // BadModule.
    if (::access(path.c_str(), F_OK) != 0)
        throw posix::errorOf(path, errno);
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw SystemError(path, Failure::BadModule, ::dlerror());
    return Module(handle);
}

Module::Module(Module&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}

Module::~Module()
{
    if (m_handle)
        ::dlclose(m_handle);
}

void* Module::symbol(const char* name) const
{
    // The address holds only while the library stays loaded, so it must not outlive this Module.
    return m_handle ? ::dlsym(m_handle, name) : nullptr;
}

bool isAbsolutePath(const std::string& path)
{
    return !path.empty() && path.front() == '/';
}

std::string canonicalPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace platform
