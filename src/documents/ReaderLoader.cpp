/*
 * Finds the document readers' shared library and hands out its two functions. Both loaders go
 * through loadEntry(), which opens the module, checks its interface string and remembers its entry
 * by path, so a second request for that path skips the load. A failed load is not remembered, so a
 * later call tries again.
 */
#include "documents/ReaderLoader.h"

#include "platform/Failure.h"
#include "platform/Folder.h"
#include "platform/Machine.h"
#include "platform/Module.h"

#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace documents {

std::string readerModulePath()
{
    // An empty folder selects the library folder just as the install folder does, unless the build
    // keeps the module beside the program.
    const std::string folder = platform::folderOf(platform::programFile());
    // Windows keeps a program's DLLs beside it, wherever it is installed.
    if (!QUORVIX_READER_MODULE_BESIDE_PROGRAM &&
        (folder.empty() || folder == platform::canonicalPath(QUORVIX_INSTALL_BINDIR)))
        return QUORVIX_INSTALL_MODULEDIR "/" QUORVIX_READER_MODULE_NAME;
    return folder + platform::pathSeparator() + QUORVIX_READER_MODULE_NAME;
}

namespace {

const ReaderModuleEntry& loadEntry(const std::string& path)
{
    static std::mutex mutex;
    static std::map<std::string, const ReaderModuleEntry*> loaded;
    // Held through the load itself, so threads asking for the same path at once load it once.
    const std::lock_guard lock(mutex);
    if (const auto found = loaded.find(path); found != loaded.end())
        return *found->second;

    std::optional<platform::Module> module;
    try {
        module.emplace(platform::Module::load(path));
    } catch (const platform::SystemError& e) {
        throw DocumentError(e.failure() == platform::Failure::BadModule
                                ? reasons::kReadersUnloadable
                                : reasons::kNoReaders,
                            e.what());
    }
    using Entry = const ReaderModuleEntry* (*)();
    const auto entry = reinterpret_cast<Entry>(module->symbol(kReaderModuleEntryName));
    const ReaderModuleEntry* readers = entry ? entry() : nullptr;
    // Only interfaceId is read before the match is certain: the function pointers of another
    // interface must not be called.
    if (!readers || std::strcmp(readers->interfaceId, QUORVIX_READERS_INTERFACE) != 0)
        throw DocumentError(reasons::kOtherReaders,
                            path + " was not built with this program's reader interface");
    // Never unloaded: the readers' libraries keep state of their own (GLib's types, Poppler's
    // globals) that is not meant to be unloaded and loaded again.
    module->keep();
    loaded.emplace(path, readers);
    return *readers;
}

} // namespace

ReadDocument loadReaders(const std::string& path)
{
    return loadEntry(path).readDocument;
}

OpenArchive loadArchiveReader(const std::string& path)
{
    return loadEntry(path).openArchive;
}

} // namespace documents
