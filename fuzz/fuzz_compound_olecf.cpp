// libolecf's reading of a compound file, the container Windows reads .doc, .xls and .ppt
// through, on any bytes: it opens the container or refuses it as damaged, and reads each of
// the root's streams at offsets or refuses it as damaged; nothing else is thrown, nothing read
// past a buffer, and the bytes it reads are counted as they come.

#include "FuzzSupport.h"
#include "documents/CompoundContainer.h"
#include "documents/CompoundFile.h"
#include "documents/DocumentTestSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void expectDamaged(const documents::DocumentError& error)
{
    FUZZ_CHECK(error.reason() == documents::reasons::kDamaged, error.what());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    documents::test::MemoryInput input(std::string(reinterpret_cast<const char*>(data), size));
    std::int64_t told = 0;
    const auto onRead = [&](std::int64_t read) {
        FUZZ_CHECK(read >= told, "the bytes read went back");
        told = read;
    };
    try {
        documents::CompoundFile file(input, onRead, documents::compound::openWithOlecf);
        std::vector<unsigned char> piece(4096 + 7);
        for (const std::string& name : file.names()) {
            FUZZ_CHECK(file.has(name), "a listed name is not found: " + name);
            try {
                documents::CompoundStream stream = file.open(name);
                FUZZ_CHECK(stream.size() <= static_cast<std::int64_t>(size),
                           "a stream larger than the file");
                for (std::int64_t at = 0; at < stream.size();) {
                    const auto n = static_cast<std::size_t>(
                        std::min<std::int64_t>(stream.size() - at, std::int64_t(piece.size())));
                    stream.read(at, piece.data(), n);
                    at += static_cast<std::int64_t>(n);
                }
            } catch (const documents::DocumentError& error) {
                expectDamaged(error);
            }
        }
    } catch (const documents::DocumentError& error) {
        expectDamaged(error);
    }
    return 0;
}
