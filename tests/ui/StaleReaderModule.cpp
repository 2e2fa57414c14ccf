#include "documents/ReaderModule.h"

// The readers' module as another build of the program left it: today's entry, another
// interface, and no reader a program could safely call.
const documents::ReaderModuleEntry* quorvix_document_readers_2()
{
    static constexpr documents::ReaderModuleEntry entry{"0.9/0000000000000000", nullptr, nullptr};
    return &entry;
}
