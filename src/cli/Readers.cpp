/*
 * Fills a RunIo with the callbacks that recognise and read documents and archives, leaving its
 * other members at their defaults.
 */
#include "cli/Readers.h"

#include "documents/Document.h"
#include "documents/ReaderLoader.h"

namespace cli {

count::RunIo readingDocuments()
{
    count::RunIo io;
    io.sniffDocument = documents::sniff;
    io.readDocument = [](documents::Kind kind, documents::Input& input, documents::TextSink& sink) {
        documents::loadReaders(documents::readerModulePath())(kind, input, sink);
    };
    // countArchive may call this a second time for the same file, from its helper thread.
    io.openArchive = [](documents::Input& input) {
        return documents::loadArchiveReader(documents::readerModulePath())(input);
    };
    return io;
}

} // namespace cli
