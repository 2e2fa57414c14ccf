#include "documents/ReaderLoader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <unistd.h>

namespace documents {

namespace {

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string canonical(const char* path)
{
    char resolved[PATH_MAX];
    return ::realpath(path, resolved) ? std::string(resolved) : std::string(path);
}

std::string programFile()
{
    // The kernel's own name for the running file, whatever argv[0] or PATH said.
    char name[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", name, sizeof name - 1);
    return n > 0 ? std::string(name, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

std::string readerModulePath()
{
    const std::string folder = folderOf(programFile());
    if (folder.empty() || folder == canonical(QUORVIX_INSTALL_BINDIR))
        return QUORVIX_INSTALL_MODULEDIR "/" QUORVIX_READER_MODULE_NAME;
    return folder + "/" QUORVIX_READER_MODULE_NAME;
}

ReadDocument loadReaders(const std::string& path)
{
    static std::mutex mutex;
    static std::map<std::string, ReadDocument> loaded;
    const std::lock_guard lock(mutex);
    if (const auto found = loaded.find(path); found != loaded.end())
        return found->second;

    // A name without a folder would be looked for along the library path, which the
    // environment sets.
    if (path.empty() || path.front() != '/')
        throw DocumentError(reasons::kNoReaders, "not an absolute path: " + path);
    if (::access(path.c_str(), F_OK) != 0)
        throw DocumentError(reasons::kNoReaders, path + ": " + std::strerror(errno));
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        throw DocumentError(reasons::kReadersUnloadable, ::dlerror());
    using Entry = const ReaderModuleEntry* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(module, kReaderModuleEntryName));
    const ReaderModuleEntry* readers = entry ? entry() : nullptr;
    if (!readers || std::strcmp(readers->interfaceId, QUORVIX_READERS_INTERFACE) != 0) {
        ::dlclose(module);
        throw DocumentError(reasons::kOtherReaders,
                            path + " was not built with this program's reader interface");
    }
    // Never closed: the readers' libraries keep state of their own (GLib's types, Poppler's
    // globals) that is not meant to be unloaded and loaded again.
    loaded.emplace(path, readers->readDocument);
    return readers->readDocument;
}

} // namespace documents
