#pragma once

#include "documents/Formats.h"
#include "text/Contract.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace documents {

// Reason lines a reader gives the report, in the manner of "Не содержит текст.".
namespace reasons {
inline constexpr const char* kEncrypted = "Документ защищён паролем.";
inline constexpr const char* kDamaged = "Документ повреждён.";
inline constexpr const char* kNeedsFile =
    "Документ такого вида читается только из файла, не из потока.";
inline constexpr const char* kUnreadable = "Документ не удаётся прочесть.";
} // namespace reasons

// The contract between a reader and the count, in the readers' own terms.
using text::DocumentError;
using text::Input;
using text::NotADocument;
using text::TextSink;

// How many first bytes sniff() wants to see: fewer only when the file is shorter.
inline constexpr std::size_t kSniffSize = 4096;

// Tells the kind of a file by its first bytes, never by its name, by the first format whose
// row they match. Markup that merely looks like a document (HTML, XML, CSV) is Text.
Kind sniff(std::span<const unsigned char> head);

// Reads a document of that kind (never Text) into the sink. Throws DocumentError for a
// document that cannot be counted, NotADocument for one to count as text after all.
void readDocument(Kind kind, Input& input, TextSink& sink);

} // namespace documents
