// The PowerPoint 97-2003 reader on any presentation stream: the bytes are the PowerPoint
// Document stream of a compound file whose Current User stream names the last UserEditAtom in
// them, so that the fuzzer explores the records rather than the container.

#include "CompoundFileFuzz.h"
#include "documents/WordBuilder.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string stream(reinterpret_cast<const char*>(data), size);
    const std::size_t edit = stream.rfind(std::string_view("\xF5\x0F", 2));
    const std::uint32_t editAt =
        edit == std::string::npos || edit < 2 ? 0 : static_cast<std::uint32_t>(edit - 2);
    std::string user = std::string("\0\0\xF6\x0F", 4) + documents::test::le32(20) +
                       documents::test::le32(20) + documents::test::le32(0xE391C05F) +
                       documents::test::le32(editAt) + std::string(12, '\0');
    fuzz::checkCompoundFile(
        documents::test::compoundFile({{"Current User", user}, {"PowerPoint Document", stream}}));
    return 0;
}
