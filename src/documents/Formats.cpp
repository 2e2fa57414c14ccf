/*
 * Expands the format list into a constant table of rows.
 */
#include "documents/Formats.h"

namespace documents {

std::span<const Format> formats()
{
#define QUORVIX_FORMAT_ROW(kind, name, tells, reader, mimeTypes, patterns)                         \
    Format{Kind::kind, name, tells, mimeTypes, patterns},
    static constexpr Format table[] = {QUORVIX_DOCUMENT_FORMATS(QUORVIX_FORMAT_ROW)};
#undef QUORVIX_FORMAT_ROW
    // The span outlives the call because the table is static.
    return table;
}

} // namespace documents
