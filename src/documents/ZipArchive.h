#pragma once

#include "documents/Archive.h"
#include "documents/Document.h"

namespace documents {

// The zip in input as an archive of files, or nothing when it is an office document.
std::unique_ptr<Archive> openZipArchive(Input& input);

} // namespace documents
