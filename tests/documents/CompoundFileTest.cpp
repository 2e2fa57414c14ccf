// The two container libraries compound files are read with, libgsf and libolecf, checked
// against each other: the same streams of the same bytes from each, on LibreOffice's files,
// the builders' and libgsf's own, and the same refusal of damaged ones.
#include "documents/CompoundFile.h"

#include "documents/CompoundContainer.h"
#include "documents/DocumentTestSupport.h"
#include "documents/ExcelBuilder.h"
#include "documents/PowerPointBuilder.h"
#include "documents/WordBuilder.h"

#include <algorithm>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>

namespace {

using documents::DocumentError;
using documents::test::MemoryInput;
namespace compound = documents::compound;
namespace reasons = documents::reasons;

using Streams = std::vector<std::pair<std::string, std::string>>;

// A compound file holding these streams, written by libgsf.
std::string gsfCompoundFile(const Streams& streams)
{
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(memory);
    for (const auto& [name, bytes] : streams) {
        GsfOutput* child = gsf_outfile_new_child(ole, name.c_str(), FALSE);
        gsf_output_write(child, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
        gsf_output_close(child);
        g_object_unref(child);
    }
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    const auto* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
    std::string out(reinterpret_cast<const char*>(data),
                    static_cast<std::size_t>(gsf_output_size(memory)));
    g_object_unref(memory);
    return out;
}

// What one library made of a file: its streams by name and the entries that are none (storages),
// or the reason it refused the file.
struct Reading
{
    std::map<std::string, std::string> streams;
    std::set<std::string> others;
    std::string refused;
    std::string detail;
};

// Every stream of the root storage, read in pieces of that size from offsets that follow on.
Reading readAll(const std::string& bytes, compound::Opener opener, std::size_t piece)
{
    MemoryInput input(bytes);
    Reading reading;
    try {
        documents::CompoundFile file(
            input, [](std::int64_t) {}, opener);
        for (const std::string& name : file.names()) {
            std::optional<documents::CompoundStream> opened;
            try {
                opened.emplace(file.open(name));
            } catch (const DocumentError&) {
                reading.others.insert(name);
                continue;
            }
            documents::CompoundStream& stream = *opened;
            std::string& out = reading.streams[name];
            out.resize(static_cast<std::size_t>(stream.size()));
            for (std::size_t at = 0; at < out.size(); at += piece)
                stream.read(static_cast<std::int64_t>(at),
                            reinterpret_cast<unsigned char*>(out.data() + at),
                            std::min(piece, out.size() - at));
        }
    } catch (const DocumentError& error) {
        reading.refused = error.reason();
        reading.detail = error.what();
        reading.streams.clear();
        reading.others.clear();
    }
    return reading;
}

std::string fixture(const std::string& path)
{
    return documents::test::fileBytes(std::string(QUORVIX_TEST_DATA) + "/" + path);
}

// Both libraries read the file whole and give the same streams, in pieces of every size
// (a piece that ends inside a block, a block, many blocks); returns them.
std::map<std::string, std::string> expectSameStreams(const std::string& bytes)
{
    const Reading gsf = readAll(bytes, compound::openWithGsf, 1 << 20);
    EXPECT_EQ(gsf.refused, "") << "libgsf reads the file: " << gsf.detail;
    EXPECT_FALSE(gsf.streams.empty());
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{512}, std::size_t{777},
                                    std::size_t{64}, std::size_t{4096 * 3 + 5}}) {
        // libolecf follows a stream's chain from its start for every read: small pieces of a
        // large file take long and show nothing more.
        if (piece < 4096 && bytes.size() > (std::size_t{1} << 20))
            continue;
        SCOPED_TRACE(piece);
        const Reading olecf = readAll(bytes, compound::openWithOlecf, piece);
        EXPECT_EQ(olecf.refused, "") << "libolecf reads the file: " << olecf.detail;
        EXPECT_EQ(olecf.streams.size(), gsf.streams.size());
        EXPECT_EQ(olecf.others, gsf.others);
        for (const auto& [name, stream] : gsf.streams) {
            SCOPED_TRACE(name);
            const auto found = olecf.streams.find(name);
            if (found == olecf.streams.end()) {
                ADD_FAILURE() << "libolecf lists the stream libgsf lists";
                continue;
            }
            EXPECT_EQ(found->second.size(), stream.size());
            EXPECT_TRUE(found->second == stream) << "libolecf gives libgsf's bytes";
        }
    }
    return gsf.streams;
}

TEST(CompoundLibraries, GiveTheSameStreamsOfLibreOfficesFiles)
{
    for (const char* path :
         {"doc/letter-en.doc", "doc/letter-ru.doc", "doc/body-ru.doc", "doc/protected.doc",
          "doc/workbook.xls", "ole/prices.xls", "ole/slides.ppt"}) {
        SCOPED_TRACE(path);
        expectSameStreams(fixture(path));
    }
}

documents::test::WordLayout wordBody(std::vector<documents::test::Piece> pieces)
{
    documents::test::WordLayout layout;
    layout.pieces = std::move(pieces);
    return layout;
}

TEST(CompoundLibraries, GiveTheSameStreamsOfTheBuildersFilesAndOfLibgsfsCopiesOfThem)
{
    using namespace documents::test;
    PptLayout slides;
    slides.slides = {{{{u"Слайд"}}, {}, {}}};
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a Word document of small streams", wordFile(wordBody({eightBit("Hello")}))},
        {"a Word document of a stream of many blocks",
         wordFile(wordBody({unicode(std::u16string(300000, u'ж'))}))},
        {"a workbook", workbookFile(workbookStream(sst({u"Цена", u"Price"}, 2),
                                                   labelSst(0, 0, 0) + labelSst(1, 0, 1)))},
        {"a presentation", presentationFile(slides)},
        {"streams just under, at and over the small-block cutoff",
         compoundFile({{"A", std::string(4095, 'a')},
                       {"B", std::string(4096, 'b')},
                       {"C", std::string(4097, 'c')},
                       {"Empty", ""}})},
        {"an allocation table listed past the header's 109 blocks",
         compoundFile({{"Big", std::string(8 * 1024 * 1024 + 3, 'x')}, {"Small", "s"}})},
        {"many entries, in a tree of several levels",
         [] {
             Streams streams;
             for (int i = 0; i < 40; ++i)
                 streams.push_back(
                     {"Stream " + std::to_string(i), std::string(i * 301, 'a' + i % 26)});
             return compoundFile(streams);
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::map<std::string, std::string> streams = expectSameStreams(c.bytes);
        const Streams copied(streams.begin(), streams.end());
        SCOPED_TRACE("written by libgsf");
        EXPECT_EQ(expectSameStreams(gsfCompoundFile(copied)), streams);
    }
}

TEST(CompoundLibraries, NamesCompareByTheirUppercaseFormsThroughEither)
{
    const std::string bytes = documents::test::compoundFile({{"WordDocument", "word"}});
    for (const compound::Opener opener : {compound::openWithGsf, compound::openWithOlecf}) {
        MemoryInput input(bytes);
        documents::CompoundFile file(
            input, [](std::int64_t) {}, opener);
        EXPECT_TRUE(file.has("worddocument"));
        EXPECT_FALSE(file.has("WordDocumen"));
        std::string out(4, '\0');
        file.open("WORDDOCUMENT").read(0, reinterpret_cast<unsigned char*>(out.data()), 4);
        EXPECT_EQ(out, "word");
    }
}

TEST(CompoundLibraries, BothRefuseDamagedContainersAndAgreeOnWhatTheyRead)
{
    const std::string good = fixture("doc/letter-ru.doc");
    // Files cut anywhere, and with a byte of their tables or directory overwritten: each library
    // refuses the file as damaged or reads it, and where both read it they give the same streams.
    std::vector<std::string> damaged;
    for (std::size_t size = 0; size < good.size(); size += 1531)
        damaged.push_back(good.substr(0, size));
    for (std::size_t at = 0; at < std::min<std::size_t>(good.size(), 64 * 1024); at += 509) {
        std::string bytes = good;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
        damaged.push_back(bytes);
    }
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        const Reading gsf = readAll(damaged[i], compound::openWithGsf, 4096);
        const Reading olecf = readAll(damaged[i], compound::openWithOlecf, 4096);
        for (const Reading* reading : {&gsf, &olecf}) {
            if (!reading->refused.empty()) {
                EXPECT_EQ(reading->refused, reasons::kDamaged);
            }
        }
        if (gsf.refused.empty() && olecf.refused.empty()) {
            EXPECT_EQ(gsf.streams, olecf.streams);
            EXPECT_EQ(gsf.others, olecf.others);
        }
    }
}

} // namespace
