#pragma once

#include "count/CountRun.h"

namespace cli {

// What a run takes from the system by default, for the window and the command line alike:
// every file is read as the document it is, or as text. The readers come from their module,
// loaded on the first document; its place is worked out then, not at every start.
count::RunIo readingDocuments();

} // namespace cli
