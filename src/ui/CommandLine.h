#pragma once

#include <QString>
#include <optional>

namespace ui {

// What the program was asked to do on its command line. Read before the application object
// exists, so --help, --version and mistakes are answered without a display.
struct CommandLine
{
    enum class Action {
        Run,         // open the window, with file if one was named
        ShowHelp,    // print helpText() and exit successfully
        ShowVersion, // print versionText() and exit successfully
        Fail,        // print error to standard error and exit with kUsageExitCode
    };

    Action action = Action::Run;
    // The file to count at start: an absolute path, or the empty name (standard input) for "-".
    std::optional<QString> file;
    // Why the command line was refused, without the program's name.
    QString error;
};

// The exit code of a command line that could not be understood.
inline constexpr int kUsageExitCode = 2;

// Reads the arguments after the program's name. Options: -h and --help, --version; "--" ends
// the options; "-" names standard input. More than one file, or an unknown option, fails.
CommandLine parseCommandLine(int argc, const char* const* argv);

QString helpText();
QString versionText();

} // namespace ui
