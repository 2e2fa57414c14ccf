// The Word 97-2003 reader (and the other readers of compound files) on any bytes, as the
// checks of CompoundFileFuzz.h say.

#include "CompoundFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::checkCompoundFile(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
