/*
 * Runs the built program as a child process with --count and checks its output, error text and
 * exit status. A fixture lays out a temporary tree of text, documents, a picture and an archive,
 * and it can also drive the window in this process over the same files. The first test compares
 * the two: the window's report, line by line, is the expected output of the command. The second
 * compares the command with fixed answers for comma-separated values, standard input and refused
 * arguments. Both sides must get the same price, block size and treatment of spaces, or the
 * reports differ.
 */
#include "../count/TestSupport.h"
#include "FormFixture.h"
#include "count/FileChoice.h"
#include "documents/ZipBuilder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

struct Finished
{
    // Stays -1 when the program does not start, crashes or runs past the time limit, so such a run
    // matches none of the statuses the tests expect, which are 0, 1 and 2.
    int exitCode = -1;
    QString out;
    QString err;
};

// The real program with those arguments, as a shell on a machine without a display starts it.
Finished runProgram(const QStringList& arguments, const QByteArray& input = {})
{
    // The child would inherit the display settings of the test run, and a program that wrongly
    // needs a display would then pass unnoticed.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    // LC_ALL overrides LANG and the other locale variables. The output holds Russian text and is
    // decoded as UTF-8 below, whatever the locale of the machine.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // The command may bring arguments of its own, separated by '|': "a|b|c" starts a with b and c,
    // followed by the arguments of the test. takeFirst() also removes the executable from the
    // list, so it is not passed twice.
    QStringList command = QStringLiteral(QUORVIX_PROGRAM_COMMAND).split(QLatin1Char('|'));
    const QString executable = command.takeFirst();
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(executable, command + arguments);
    program.write(input);
    // Closing the channel is what tells the program that its input has ended. Without it a run
    // that reads "-" would wait until the time limit.
    program.closeWriteChannel();
    Finished finished;
    if (!program.waitForFinished(60000) || program.exitStatus() != QProcess::NormalExit)
        return finished;
    finished.exitCode = program.exitCode();
    finished.out = QString::fromUtf8(program.readAllStandardOutput());
    finished.err = QString::fromUtf8(program.readAllStandardError());
    return finished;
}

// A fixture of the tree by its full name in the system's form, as --count writes it.
QString dataPath(const char* name)
{
    return QDir::toNativeSeparators(
        QFileInfo(QStringLiteral(QUORVIX_TEST_DATA "/") + QString::fromUtf8(name))
            .absoluteFilePath());
}

// The window takes all names in one field. The program's own function joins them, so the tests
// need not know how names are set apart there.
QString fieldOf(const QStringList& names)
{
    std::vector<std::string> plain;
    for (const QString& name : names)
        plain.push_back(name.toStdString());
    return QString::fromStdString(count::fieldOfNames(plain));
}

class CountCommand : public FormFixture
{
protected:
    void SetUp() override
    {
        // Makes job as well as job/notes, and has to come first, since copy_file below does not
        // create directories.
        std::filesystem::create_directories(dir.path("job/notes"));
        dir.write("job/one.txt", "Переводчик считает знаки.\r\n");
        dir.write("job/notes/two words.txt", "two  words");
        std::filesystem::copy_file(QUORVIX_TEST_DATA "/office/letter.docx",
                                   dir.path("job/letter.docx"));
        // The length is given because the bytes hold zeros, at which a plain literal would end: 8
        // bytes of signature, 4 of length and 4 of chunk name make 16.
        dir.write("job/picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        std::ifstream letter(QUORVIX_TEST_DATA "/office/letter.docx", std::ios::binary);
        documents::test::ZipBuilder archive;
        // The entries are added out of order on purpose of the check below: the expected rows list
        // ch1.docx and picture.png before sub/ch2.txt, not the order in the archive.
        archive.add("sub/ch2.txt", "Вторая глава.")
            .add("ch1.docx", std::string(std::istreambuf_iterator<char>(letter), {}))
            .add("picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        dir.write("job.zip", archive.bytes());
    }

    QString path(const char* name) { return QString::fromStdString(nativePath(dir.path(name))); }

    // The window's report for the names typed into its name field, priced at 2 a character so
    // no decimal separator shows.
    QStringList windowReport(const QStringList& names, bool skipSpaces)
    {
        show();
        chooseFileSource(fieldOf(names));
        child<QCheckBox>("cbPassSpace")->setChecked(skipSpaces);
        child<ui::CurrencyEdit>("ceCost")->setText(QStringLiteral("2"));
        // Price and block size repeat the --price=2 and --per=1 given to the program; a change on
        // one side needs the same on the other.
        child<ui::SpinEdit>("rseFor")->setText(QStringLiteral("1"));
        clickGo();
        // The report is filled in while events are handled, so the wait has to run the event loop.
        // ASSERT cannot be used in a function that returns a value; after a timeout the report is
        // returned as it stands.
        EXPECT_TRUE(QTest::qWaitFor([&] { return report().size() > 2; }));
        return report();
    }

    TempDir dir;
};

TEST_F(CountCommand, PrintsTheReportTheWindowShowsForTheSameFiles)
{
    const struct
    {
        const char* what;
        QStringList names;
    } choices[] = {
        {"one file", {path("job/one.txt")}},
        {"a document", {path("job/letter.docx")}},
        {"a folder", {path("job")}},
        {"a file and a folder", {path("job/one.txt"), path("job/notes")}},
        {"a missing file among others", {path("job/one.txt"), path("job/gone.txt")}},
        {"an archive", {path("job.zip")}},
        {"an archive among names", {path("job/one.txt"), path("job.zip")}},
        {"the 97-2003 workbook and presentation and a Word 2003 XML document",
         {dataPath("ole/prices.xls"), dataPath("ole/slides.ppt"), dataPath("word2003/letter.xml")}},
    };
    for (const auto& choice : choices) {
        for (const bool skipSpaces : {true, false}) {
            const QStringList shown = windowReport(choice.names, skipSpaces);
            const Finished printed =
                runProgram(QStringList{QStringLiteral("--count"),
                                       skipSpaces ? QStringLiteral("--skip-spaces")
                                                  : QStringLiteral("--no-skip-spaces"),
                                       QStringLiteral("--price=2"), QStringLiteral("--per=1")} +
                           choice.names);
            // The expected status is read from the window's report: when its last line is the
            // error mark, as with the missing file, the command has to exit with 1. The failure
            // belongs to the report itself, so standard error stays empty even then.
            const bool whole = shown.constLast() != QStringLiteral("Ошибка !");
            EXPECT_EQ(printed.exitCode, whole ? 0 : 1) << choice.what;
            EXPECT_EQ(printed.out, shown.join('\n') + '\n') << choice.what;
            EXPECT_TRUE(printed.err.isEmpty()) << choice.what << printed.err.toStdString();
        }
    }
}

// A name that needs quoting as a value; Windows' names cannot hold a quote.
#ifdef _WIN32
constexpr const char* kQuotedName = "job/a, b.txt";
constexpr const char* kQuotedField = "job/a, b.txt";
#else
constexpr const char* kQuotedName = "job/a, \"b\".txt";
// The inner quotes are doubled, as the values format asks. The outer pair is added in the expected
// row, because path() still puts the directory in front of this name.
constexpr const char* kQuotedField = "job/a, \"\"b\"\".txt";
#endif

TEST_F(CountCommand, GivesCommaSeparatedValuesStandardInputAndExitStatuses)
{
    dir.write(kQuotedName, "abc");
    // Spaces are skipped unless asked for, and line ends are not counted. So one.txt gives 10 + 7
    // + 6 = 23, "two  words" gives 8, and "a b\nc" with spaces counted gives 4.
    const struct
    {
        const char* what;
        QStringList arguments;
        QByteArray input;
        // 0 when everything was counted, even if an archive's picture was passed over; 1 when a
        // file could not be read, with the others still listed and summed; 2 when an argument is
        // refused, with nothing on standard output.
        int exitCode;
        QString out;
        QString err;
    } cases[] = {
        {"one file as values",
         {"--count", "--csv", path("job/one.txt")},
         {},
         0,
         path("job/one.txt") + ",23\r\nНайдено символов,23\r\n",
         ""},
        {"names quoted as values need",
         {"--count", "--csv", path(kQuotedName), path("job/notes")},
         {},
         0,
         "\"" + path(kQuotedField) + "\",3\r\n" + QDir::toNativeSeparators("notes/two words.txt") +
             ",8\r\nНайдено символов,11\r\n",
         ""},
        {"standard input",
         {"--count", "--no-skip-spaces", "-"},
         "a b\nc",
         0,
         "Файл: \nНайдено символов: 4\n",
         ""},
        {"a file that cannot be read",
         {"--count", "--csv", path("job/one.txt"), path("job/gone.txt")},
         {},
         1,
         path("job/one.txt") + ",23\r\n" + path("job/gone.txt") +
             ",Файл не найден.\r\nНайдено символов,23\r\n",
         ""},
        {"an archive as values, a row an entry",
         {"--count", "--csv", path("job.zip")},
         {},
         0,
         QString::fromStdString(
             nativePath("job.zip/ch1.docx,280\r\n"
                        "job.zip/picture.png,Пропущен: не текст и не документ.\r\n"
                        "job.zip/sub/ch2.txt,12\r\nНайдено символов,292\r\n")),
         ""},
        {"a price that is no number",
         {"--count", "--price", "abc", path("job/one.txt")},
         {},
         2,
         "",
         "quorvix: the price 'abc' is not a number\nTry 'quorvix --help' for more information.\n"},
        {"a block of no characters",
         {"--count", "--per=0", path("job/one.txt")},
         {},
         2,
         "",
         "quorvix: the block size '0' is not a number of characters\n"
         "Try 'quorvix --help' for more information.\n"},
    };
    for (const auto& c : cases) {
        const Finished printed = runProgram(c.arguments, c.input);
        EXPECT_EQ(printed.exitCode, c.exitCode) << c.what << printed.err.toStdString();
        EXPECT_EQ(printed.out, c.out) << c.what;
        EXPECT_EQ(printed.err, c.err) << c.what;
    }
}

} // namespace
