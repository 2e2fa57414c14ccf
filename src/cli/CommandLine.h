#pragma once

#include <QString>
#include <QStringList>

namespace cli {

// What the program was asked to do on its command line. Read before the application object
// exists, so --help, --version and mistakes are answered without a display.
struct CommandLine
{
    enum class Action {
        Run,         // open the window, with the files named if any
        Count,       // count the files named without a window, the report on standard output
        ShowHelp,    // print helpText() and exit successfully
        ShowVersion, // print versionText() and exit successfully
        Fail,        // print error to standard error and exit with kUsageExitCode
    };

    Action action = Action::Run;
    // The files and folders to count: absolute paths, or the empty name (standard input) for
    // "-". None for the window on the clipboard.
    QStringList files;
    // How --count counts: the window's options at start unless given.
    bool skipSpaces = true;
    QString price = QStringLiteral("0");
    QString blockSize = QStringLiteral("1000");
    // One line per file and a total, as comma-separated values, instead of the report.
    bool csv = false;
    // Why the command line was refused, without the program's name.
    QString error;
};

// The exit code of a command line that could not be understood.
inline constexpr int kUsageExitCode = 2;

// The name field's text that chooses these files: one name as it is, several quoted; each in
// the system's own form ("C:\texts\a.txt", not "C:/texts/a.txt").
QString fileNameFieldOf(const QStringList& files);

// Reads the arguments after the program's name, in UTF-8. Options: -h and --help, --version,
// --count and the options of a count; "--" ends the options; "-" names standard input. An unknown
// option, a count option without --count, a price or block size that does not read as one, or
// --count without a file fails.
CommandLine parseCommandLine(int argc, const char* const* argv);

QString helpText();
QString versionText();

} // namespace cli
