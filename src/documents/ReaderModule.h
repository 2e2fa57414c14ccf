#pragma once

#include "documents/Archive.h"
#include "documents/Document.h"

// The document readers are a module of their own (quorvix-documents.so), loaded on the first
// document a run meets: Poppler, libgsf, libzip and Expat would otherwise be loaded at every
// start, by a program that is mostly given the clipboard or a text file.

namespace documents {

using ReadDocument = void (*)(Kind kind, Input& input, TextSink& sink);

// What the module gives the program. The layout is fixed by the entry's name: a change to it
// takes a new name, so an older module is not even found.
struct ReaderModuleEntry
{
    // The program's version and a digest of the headers both sides were compiled from: the
    // loader refuses a module whose interface differs from its own, as one left from an older
    // build or package would.
    const char* interfaceId;
    ReadDocument readDocument;
    OpenArchive openArchive;
};

inline constexpr const char* kReaderModuleEntryName = "quorvix_document_readers_2";

} // namespace documents

extern "C" {
// The one symbol the module exports; everything else in it stays local to it.
const documents::ReaderModuleEntry* quorvix_document_readers_2();
}
