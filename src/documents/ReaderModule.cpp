/*
 * Pairs readDocument with the interface id the loader checks first.
 */
#include "documents/ReaderModule.h"

const documents::ReaderModuleEntry* quorvix_document_readers_1()
{
    // Static, as its address outlives the call.
    static constexpr documents::ReaderModuleEntry entry{QUORVIX_READERS_INTERFACE,
                                                        documents::readDocument};
    return &entry;
}
