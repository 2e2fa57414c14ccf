#pragma once

#include "documents/ReaderModule.h"

#include <string>

namespace documents {

// Reason lines for a document met when the readers' module cannot be used.
namespace reasons {
inline constexpr const char* kNoReaders = "Модуль чтения документов не найден.";
inline constexpr const char* kReadersUnloadable = "Модуль чтения документов не загружается.";
inline constexpr const char* kOtherReaders = "Модуль чтения документов от другой версии программы.";
} // namespace reasons

// Where the program's readers' module is: an installed program's in its library folder, any
// other (the build tree's) beside the program file. Neither the environment nor the current
// folder has a say: a module is code run with the user's rights.
std::string readerModulePath();

// The module at path (absolute) loaded, on the first call for that path, and kept for the
// rest of the process; its readDocument. Throws DocumentError with a reason above when it is
// missing, cannot be loaded or was built against another interface.
ReadDocument loadReaders(const std::string& path);
// The same module's archive reader, loaded as loadReaders() loads it.
OpenArchive loadArchiveReader(const std::string& path);

} // namespace documents
