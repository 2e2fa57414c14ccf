#include "../count/TestSupport.h"
#include "../documents/DocumentTestSupport.h"
#include "FormFixture.h"
#include "documents/ReaderLoader.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#ifdef _WIN32
#include <tlhelp32.h>
#include <windows.h>
#endif

namespace {

// The program's readers, but from the module at modulePath (absolute) rather than its own.
count::RunIo readingDocumentsWith(std::string modulePath)
{
    count::RunIo io;
    io.sniffDocument = documents::sniff;
    io.readDocument = [modulePath = std::move(modulePath)](documents::Kind kind,
                                                           documents::Input& input,
                                                           documents::TextSink& sink) {
        documents::loadReaders(modulePath)(kind, input, sink);
    };
    return io;
}

using documents::test::CollectingSink;
using documents::test::fileBytes;
using documents::test::MemoryInput;

std::string dataPath(const char* name)
{
    return std::string(QUORVIX_TEST_DATA) + "/" + name;
}

// A module of the build tree by the full name the system has for it (under Wine, "/work/a.dll"
// is relative to the current drive; the loader takes only full names).
std::string builtModule(const char* path)
{
    return QDir::toNativeSeparators(QFileInfo(QString::fromUtf8(path)).absoluteFilePath())
        .toStdString();
}

// The program does not link the readers (nor does this test): what it reads below is read by
// the module's code, and what it catches was thrown there.
TEST(ReaderModule, ItsErrorsAreCaughtInTheProgramByTheirTypeWithTheirReason)
{
    const documents::ReadDocument read = documents::loadReaders(builtModule(QUORVIX_READER_MODULE));
    const struct
    {
        const char* what;
        documents::Kind kind;
        std::function<std::unique_ptr<documents::Input>()> input;
        const char* reason; // nullptr: NotADocument
    } cases[] = {
        {"a PDF with a password", documents::Kind::Pdf,
         [] { return std::make_unique<documents::test::FileInput>(dataPath("pdf/locked.pdf")); },
         documents::reasons::kEncrypted},
        {"a .docx from a pipe", documents::Kind::Zip,
         [] {
             return std::make_unique<MemoryInput>(fileBytes(dataPath("office/letter.docx")), true);
         },
         documents::reasons::kNeedsFile},
        {"a kind no reader reads", documents::Kind::Text,
         [] { return std::make_unique<MemoryInput>("plain text"); }, nullptr},
    };
    for (const auto& c : cases) {
        const auto input = c.input();
        CollectingSink sink;
        try {
            read(c.kind, *input, sink);
            ADD_FAILURE() << c.what << " was read";
        } catch (const documents::DocumentError& e) {
            EXPECT_EQ(e.reason(), c.reason ? c.reason : "(NotADocument)") << c.what;
        } catch (const documents::NotADocument&) {
            EXPECT_EQ(c.reason, nullptr) << c.what << " said it is not a document";
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": not caught by its type: " << e.what();
        }
    }
}

// A sink stops a reader by throwing (the window was closed): the program's own exception
// comes back through the module's frames, and the readers stay usable after it.
TEST(ReaderModule, ASinksExceptionComesBackThroughItAsThrown)
{
    struct Closed
    {
        int round;
    };
    class ClosingSink : public CollectingSink
    {
    public:
        void text(std::string_view) override { throw Closed{7}; }
    };

    const documents::ReadDocument read = documents::loadReaders(builtModule(QUORVIX_READER_MODULE));
    const std::string docx = fileBytes(dataPath("office/letter.docx"));
    {
        MemoryInput input(docx);
        ClosingSink sink;
        try {
            read(documents::Kind::Zip, input, sink);
            ADD_FAILURE() << "the reader went on past a throwing sink";
        } catch (const Closed& closed) {
            EXPECT_EQ(closed.round, 7);
        }
    }
    MemoryInput input(docx);
    CollectingSink sink;
    read(documents::Kind::Zip, input, sink);
    EXPECT_EQ(documents::test::countOf(sink.collected(), true),
              documents::test::countOf(fileBytes(dataPath("office/letter-docx.txt")), true));
}

// The libraries the process pid has loaded, from the system's own list, one a line.
QString mappedFiles(qint64 pid)
{
#ifdef _WIN32
    QString modules;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, static_cast<DWORD>(pid));
    if (snapshot == INVALID_HANDLE_VALUE)
        return modules;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry))
        modules += QDir::fromNativeSeparators(QString::fromWCharArray(entry.szExePath)) + '\n';
    CloseHandle(snapshot);
    return modules;
#else
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? QString::fromUtf8(maps.readAll()) : QString();
#endif
}

// The real program of the build tree, given a document at start, loads the module from beside
// itself: where no test injects a path.
TEST(ReaderModule, TheProgramLoadsItFromBesideItselfForADocument)
{
    QStringList command = QStringLiteral(QUORVIX_PROGRAM_COMMAND).split(QLatin1Char('|'));
    const QString executable = command.takeFirst();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    const QString module = QFileInfo(QStringLiteral(QUORVIX_READER_MODULE)).canonicalFilePath();
    ASSERT_FALSE(module.isEmpty()) << "the module was not built";
    program.start(executable, command << QString::fromStdString(dataPath("office/letter.docx")));
    ASSERT_TRUE(program.waitForStarted(30000));
    // Long enough for a start under Wine on a loaded machine, where a new process may wait half
    // a minute on the server's services before its own code runs.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return mappedFiles(program.processId()).contains(module); }, 120000))
        << "the program did not load " << module.toStdString();
    program.kill();
    program.waitForFinished(30000);
}

class ReaderModuleRun : public FormFixture
{
};

// Without its readers a document is not counted as text: the run says why, and the same
// window still counts a text file.
TEST_F(ReaderModuleRun, AModuleThatCannotBeUsedEndsADocumentsRunWithItsReason)
{
    TempDir dir;
    const QString text = QString::fromStdString(dir.write("notes.txt", "abc"));
    const struct
    {
        const char* what;
        std::string module;
        const char* reason;
    } cases[] = {
        {"missing", dir.path("quorvix-documents.so"), documents::reasons::kNoReaders},
        // Never looked for along the library path the environment sets.
        {"a bare name", "quorvix-documents.so", documents::reasons::kNoReaders},
        {"not a module", dir.write("junk.so", "not an ELF file"),
         documents::reasons::kReadersUnloadable},
        {"of another build", builtModule(QUORVIX_STALE_READER_MODULE),
         documents::reasons::kOtherReaders},
    };
    for (const auto& c : cases) {
        runIo = readingDocumentsWith(c.module);
        show();
        chooseFileSource(QString::fromStdString(dataPath("office/letter.docx")));
        clickGo();
        EXPECT_EQ(report(), (QStringList{QString::fromUtf8(c.reason), "Ошибка !"})) << c.what;
        chooseFileSource(text);
        clickGo();
        EXPECT_EQ(report(), (QStringList{"Файл: " + text, "Найдено символов: 3"})) << c.what;
    }
}

} // namespace
