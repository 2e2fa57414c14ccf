/*
 * Checks cli::parseCommandLine inside the test process, then the built program as a whole. The
 * parser tests walk tables of argument lists: each row goes through parse(), and the resulting
 * CommandLine is compared with what the row expects. The last test starts the real executable with
 * the display variables removed and looks at its exit code, standard output and standard error.
 * Since one test body covers many rows, failure messages carry a label taken from the row.
 */
#include "cli/CommandLine.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Action = cli::CommandLine::Action;

cli::CommandLine parse(std::vector<const char*> arguments)
{
    // The rows list only what follows the program name, so a name is put at index 0 and counted in
    // the size passed on. The vector is a copy, which leaves the caller's row unchanged.
    arguments.insert(arguments.begin(), "quorvix");
    return cli::parseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

QString inCurrentFolder(const char* name)
{
    // absoluteFilePath() does not resolve .. in a path, so the rows pass names that are already
    // tidy.
    return QDir::toNativeSeparators(QDir::current().absoluteFilePath(QString::fromUtf8(name)));
}

// A full path with Russian names; on Windows one from the root alone is relative to the current
// drive, so it names a drive.
#ifdef _WIN32
constexpr const char* kFullPath = "C:/srv/тексты/письмо.txt";
#else
constexpr const char* kFullPath = "/srv/тексты/письмо.txt";
#endif

TEST(CommandLine, NamesFilesAsFullPathsOrStandardInput)
{
    // After -- even --help is a file name, while a lone - leaves an empty name at its place in the
    // list. QString compares null and empty as equal, so these rows do not tell the two apart.
    const struct
    {
        std::vector<const char*> arguments;
        QStringList files;
    } cases[] = {
        {{}, {}},
        {{"notes.txt"}, {inCurrentFolder("notes.txt")}},
        {{"./draft/../notes.txt"}, {inCurrentFolder("notes.txt")}},
        {{kFullPath}, {QDir::toNativeSeparators(QString::fromUtf8(kFullPath))}},
        {{"-"}, {QString()}},
        {{""}, {QString()}},
        {{"--", "-notes.txt"}, {inCurrentFolder("-notes.txt")}},
        {{"--", "--help"}, {inCurrentFolder("--help")}},
        {{"a.txt", "chapters/", "-"},
         {inCurrentFolder("a.txt"), inCurrentFolder("chapters"), QString()}},
    };
    for (const auto& c : cases) {
        const cli::CommandLine line = parse(c.arguments);
        // back() on an empty vector is undefined, and the first row has no arguments.
        const std::string shown = c.arguments.empty() ? "nothing" : c.arguments.back();
        EXPECT_EQ(line.action, Action::Run) << shown;
        EXPECT_EQ(line.files, c.files) << shown;
    }
}

TEST(CommandLine, ReadsTheOptionsOfACountWithoutAWindow)
{
    // The first row pins the defaults. Of two opposite switches the later wins: --no-skip-spaces
    // followed by --skip-spaces gives true. Price and block size stay text as typed, so 1,5 and
    // $10 come through unconverted.
    const struct
    {
        std::vector<const char*> arguments;
        bool skipSpaces;
        const char* price;
        const char* blockSize;
        bool csv;
    } cases[] = {
        {{"--count", "a.txt"}, true, "0", "1000", false},
        {{"a.txt", "--count", "--no-skip-spaces", "--price", "1,5", "--per=100"},
         false,
         "1,5",
         "100",
         false},
        {{"--count", "--no-skip-spaces", "--skip-spaces", "--price=2", "--csv", "a.txt"},
         true,
         "2",
         "1000",
         true},
        {{"--count", "--per", "$10", "--", "--csv"}, true, "0", "$10", false},
    };
    for (const auto& c : cases) {
        const cli::CommandLine line = parse(c.arguments);
        // Index 1 differs from row to row, but it requires at least two arguments in each.
        const std::string shown = c.arguments[1];
        EXPECT_EQ(line.action, Action::Count) << shown;
        // In the last row the one file is the --csv after --, which is also why csv stays false
        // there.
        EXPECT_EQ(line.files.size(), 1) << shown;
        EXPECT_EQ(line.skipSpaces, c.skipSpaces) << shown;
        EXPECT_EQ(line.price.toStdString(), c.price) << shown;
        EXPECT_EQ(line.blockSize.toStdString(), c.blockSize) << shown;
        EXPECT_EQ(line.csv, c.csv) << shown;
    }
}

TEST(CommandLine, HelpAndVersionWinOverWhatFollowsThem)
{
    // Parsing ends at the first of these options, so --bogus after --version is not an error. The
    // next test has the reverse order, where -x before --help fails.
    const struct
    {
        std::vector<const char*> arguments;
        Action action;
    } cases[] = {
        {{"--help"}, Action::ShowHelp},
        {{"-h"}, Action::ShowHelp},
        {{"--version"}, Action::ShowVersion},
        {{"a.txt", "--version", "b.txt", "--bogus"}, Action::ShowVersion},
        {{"--help", "--version"}, Action::ShowHelp},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse(c.arguments).action, c.action) << c.arguments.front();
}

TEST(CommandLine, RefusesWhatItDoesNotUnderstandSayingWhy)
{
    // An unknown option is quoted whole, value included, whereas a known one is named without its
    // value: --price=1 is reported as '--price'. With two misplaced options the first is the one
    // reported.
    const struct
    {
        std::vector<const char*> arguments;
        const char* error;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x", "--help"}, "unknown option '-x'"},
        {{"--help=all"}, "unknown option '--help=all'"},
        {{"--csv", "a.txt"}, "option '--csv' is for --count"},
        {{"a.txt", "--price=1", "--no-skip-spaces"}, "option '--price' is for --count"},
        {{"--count"}, "--count needs a file to count, or - for standard input"},
        {{"--count", "a.txt", "--per"}, "option '--per' needs a value"},
        {{"--count", "--skip-spaces=no", "a.txt"}, "unknown option '--skip-spaces=no'"},
    };
    for (const auto& c : cases) {
        const cli::CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.action, Action::Fail) << c.error;
        EXPECT_EQ(line.error.toStdString(), c.error);
        // Files accepted before the error are dropped too, as a.txt is in the row with --price=1.
        EXPECT_TRUE(line.files.isEmpty());
    }
}

// The real program, started as a shell on a machine without any display would start it.
TEST(CommandLine, TheProgramAnswersOnTheTerminalWithoutADisplay)
{
    // out is only the beginning that standard output must have, so the help text can grow without
    // touching this table; err must match in full.
    const struct
    {
        QStringList arguments;
        int exitCode;
        const char* out;
        const char* err;
    } cases[] = {
        {{"--help"}, 0, "Usage: quorvix [FILE]...\n", ""},
        {{"--version"}, 0, "quorvix " QUORVIX_VERSION "\n", ""},
        {{"--frobnicate"},
         2,
         "",
         "quorvix: unknown option '--frobnicate'\nTry 'quorvix --help' for more information.\n"},
        {{"--csv", "a.txt", "b.txt"},
         2,
         "",
         "quorvix: option '--csv' is for --count\n"
         "Try 'quorvix --help' for more information.\n"},
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes as well, because a value such as offscreen would let a Qt window
    // program start without a display and hide the dependency this test looks for.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    for (const auto& c : cases) {
        // The macro holds the command's words separated by |. The first is the executable and the
        // rest go before the row's own arguments, so the program can be started through a
        // launcher.
        QStringList command = QStringLiteral(QUORVIX_PROGRAM_COMMAND).split(QLatin1Char('|'));
        const QString executable = command.takeFirst();
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(executable, command + c.arguments);
        // False also when the program could not be started. The assertion leaves the test, and the
        // QProcess destructor kills a program that is still running.
        ASSERT_TRUE(program.waitForFinished(30000)) << "the program did not end by itself";
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        const std::string what = c.arguments.join(' ').toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << what;
        EXPECT_EQ(program.exitCode(), c.exitCode) << what << ": " << err.toStdString();
        // Every string starts with an empty one, so startsWith() would accept unexpected output
        // here.
        if (*c.out == '\0')
            EXPECT_TRUE(out.isEmpty()) << what << " printed " << out.toStdString();
        else
            EXPECT_TRUE(out.startsWith(QString::fromUtf8(c.out)))
                << what << ": " << out.toStdString();
        EXPECT_EQ(err.toStdString(), c.err) << what;
    }
}

} // namespace
