// The readers' module as the program loads it, from beside the program file: this test links
// no reader of its own, so every text below was read by the module's code (on Windows, a DLL
// with its libraries' DLLs found as the program's are), and every error caught came out of it.
#include "documents/DocumentTestSupport.h"
#include "documents/ReaderLoader.h"
#include "platform/Folder.h"
#include "platform/Machine.h"
#include "platform/Module.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using documents::Kind;
using documents::test::CollectingSink;
using documents::test::countOf;
using documents::test::fileBytes;
using documents::test::FileInput;
using documents::test::MemoryInput;
namespace reasons = documents::reasons;

std::string dataPath(const std::string& name)
{
    return std::string(QUORVIX_TEST_DATA) + "/" + name;
}

// The texts are compared by their counts alone, in both modes of countOf, so a difference that
// leaves both counts equal would pass.
TEST(ReaderModule, ReadsEveryKindOfDocumentFromBesideTheProgram)
{
    // The returned function is kept for all cases, so the module is loaded once per test.
    const documents::ReadDocument read = documents::loadReaders(documents::readerModulePath());
    const struct
    {
        Kind kind;
        const char* document;
        const char* text;
    } cases[] = {
        {Kind::Zip, "office/letter.docx", "office/letter-docx.txt"},
        {Kind::Zip, "office/letter.odt", "office/letter.txt"},
        {Kind::FlatOdf, "office/letter.fodt", "office/letter.txt"},
        {Kind::WordXml, "word2003/letter.xml", "word2003/letter.txt"},
        {Kind::Rtf, "rtf/letter.rtf", "rtf/letter.txt"},
        {Kind::Ole2, "doc/letter-ru.doc", "doc/letter-ru.txt"},
        {Kind::Ole2, "ole/prices.xls", "ole/prices-xls.txt"},
        {Kind::Ole2, "ole/slides.ppt", "office/slides.txt"},
        {Kind::Pdf, "pdf/russian.pdf", "pdf/russian.pdftotext.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        FileInput input(dataPath(c.document));
        CollectingSink sink;
        // read returns no result to check; a refusal comes as an exception, which would end the
        // test here as a failure.
        read(c.kind, input, sink);
        const std::string known = fileBytes(dataPath(c.text));
        // Guards the comparisons below: with an empty expected text, a reader that gave nothing
        // would agree with it.
        EXPECT_GT(countOf(known, true), 0);
        EXPECT_EQ(countOf(sink.collected(), true), countOf(known, true));
        EXPECT_EQ(countOf(sink.collected(), false), countOf(known, false));
    }
}

TEST(ReaderModule, ItsErrorsReachTheProgramByTheirTypeWithTheirReason)
{
    const documents::ReadDocument read = documents::loadReaders(documents::readerModulePath());
    std::string cut = fileBytes(dataPath("doc/letter-en.doc"));
    // Half the bytes remain, so the beginning still looks like a Word document while later parts
    // are gone.
    cut.resize(cut.size() / 2);
    const struct
    {
        const char* what;
        Kind kind;
        // Each case makes its input only when its turn comes, as the inputs are of different
        // classes and are used once. The cut document is captured by reference, so it must be
        // declared before the cases and outlive them.
        std::function<std::unique_ptr<documents::Input>()> input;
        const char* reason; // nullptr: NotADocument
    } cases[] = {
        {"a Word document from a pipe", Kind::Ole2,
         [] {
             // The true makes this input act as the pipe of the case's name. The same document is
             // refused here for lack of a file, not for its content.
             return std::make_unique<MemoryInput>(fileBytes(dataPath("doc/letter-en.doc")), true);
         },
         reasons::kNeedsFile},
        {"a Word document cut in half", Kind::Ole2,
         [&] { return std::make_unique<MemoryInput>(cut); }, reasons::kDamaged},
        {"a PDF with a password", Kind::Pdf,
         [] { return std::make_unique<FileInput>(dataPath("pdf/locked.pdf")); },
         reasons::kEncrypted},
        {"a kind no reader reads", Kind::Text,
         [] { return std::make_unique<MemoryInput>("plain text"); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto input = c.input();
        CollectingSink sink;
        try {
            read(c.kind, *input, sink);
            // Reached only when read did not throw. The failure is recorded without ending the
            // test, so the remaining cases still run.
            ADD_FAILURE() << "it was read";
        } catch (const documents::DocumentError& e) {
            EXPECT_EQ(e.reason(), c.reason ? c.reason : "(NotADocument)");
        } catch (const documents::NotADocument&) {
            EXPECT_EQ(c.reason, nullptr) << "it said it is not a document";
        } catch (const std::exception& e) {
            // Handlers are tried in order, so this general one has to come last. An error that
            // arrives here matched neither of the types above once it had left the module.
            ADD_FAILURE() << "not caught by its type: " << e.what();
        }
    }
}

TEST(ReaderModule, AModuleThatIsMissingOrNoModuleIsRefusedWithItsReason)
{
    // The text lies in the program's own folder, so the test needs to be able to write there.
    const std::string text = platform::folderOf(platform::programFile()) +
                             platform::pathSeparator() + "not-a-module.txt";
    {
        // The inner block closes the stream, so the text is on disk before loadReaders opens it.
        std::ofstream out(text, std::ios::binary);
        out << "Not a module but a text.";
    }
    // The two cases separate a path where nothing exists from a file that exists but cannot be
    // loaded; each must give its own reason.
    const struct
    {
        const char* what;
        std::string path;
        const char* reason;
    } cases[] = {
        {"no file there", documents::readerModulePath() + ".missing", reasons::kNoReaders},
        {"a text file", text, reasons::kReadersUnloadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // The result is dropped because loading itself must throw, before any document is
            // read.
            documents::loadReaders(c.path);
            ADD_FAILURE() << "it was loaded";
        } catch (const documents::DocumentError& e) {
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
}

} // namespace
