/*
 * Hands the loader a constant table with static storage, so the pointer outlives the call.
 */
#include "documents/ReaderModule.h"

#include "documents/ZipArchive.h"

const documents::ReaderModuleEntry* quorvix_document_readers_2()
{
    static constexpr documents::ReaderModuleEntry entry{
        QUORVIX_READERS_INTERFACE, documents::readDocument, documents::openZipArchive};
    return &entry;
}
