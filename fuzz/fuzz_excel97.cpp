// The Excel 97-2003 reader on any workbook stream: the bytes are the Workbook stream of a
// compound file, so that the fuzzer explores the records rather than the container.

#include "CompoundFileFuzz.h"
#include "documents/WordBuilder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string stream(reinterpret_cast<const char*>(data), size);
    fuzz::checkCompoundFile(documents::test::compoundFile({{"Workbook", stream}}));
    return 0;
}
