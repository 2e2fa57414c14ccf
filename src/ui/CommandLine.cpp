#include "ui/CommandLine.h"

#include <QDir>
#include <QFile>

namespace ui {

namespace {

// The name as the open button would put it in the field: a full path, so the report names
// the same file whatever the program's current folder becomes.
QString fileArgument(const QString& name)
{
    // The empty name is standard input in the field too.
    if (name.isEmpty() || name == QLatin1String("-"))
        return QString();
    // In the folder /home/u, "../a.txt" becomes "/home/a.txt". The file need not exist.
    return QDir::cleanPath(QDir::current().absoluteFilePath(name));
}

CommandLine failure(const QString& error)
{
    CommandLine line;
    line.action = CommandLine::Action::Fail;
    line.error = error;
    return line;
}

} // namespace

CommandLine parseCommandLine(int argc, const char* const* argv)
{
    QStringList files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QFile::decodeName(argv[i]);
        const bool isOption =
            !optionsEnded && argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
        if (!isOption) {
            files << argument;
            continue;
        }
        // As GNU programs do, the first of --help and --version wins over what follows it.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            CommandLine line;
            line.action = CommandLine::Action::ShowHelp;
            return line;
        }
        if (argument == QLatin1String("--version")) {
            CommandLine line;
            line.action = CommandLine::Action::ShowVersion;
            return line;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        return failure(QStringLiteral("unknown option '%1'").arg(argument));
    }
    if (files.size() > 1)
        return failure(
            QStringLiteral("one file at most can be counted, %1 were given").arg(files.size()));
    CommandLine line;
    if (!files.isEmpty())
        line.file = fileArgument(files.constFirst());
    return line;
}

QString helpText()
{
    return QStringLiteral(
        "Usage: quorvix [FILE]\n"
        "Count the characters of the clipboard's text or of a text file, and price them.\n"
        "\n"
        "With FILE, the window opens with the file chosen and counts it at once; with \"-\",\n"
        "it counts standard input. Without FILE, it opens on the clipboard.\n"
        "\n"
        "  -h, --help     show this help and exit\n"
        "      --version  show the version and exit\n"
        "\n"
        "Qt's own settings are read from the environment (QT_QPA_PLATFORM, QT_SCALE_FACTOR);\n"
        "Qt's command-line options are not accepted.\n");
}

QString versionText()
{
    // QUORVIX_VERSION has to be a string literal from the build, since it is joined to its
    // neighbours at compile time.
    return QStringLiteral("quorvix " QUORVIX_VERSION "\n");
}

} // namespace ui
