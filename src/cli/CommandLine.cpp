/*
 * Turns the program's arguments into a CommandLine value that says what to do: run, count, show
 * help or version, or fail with a message. A single pass over the arguments sorts them into
 * options and file names, and the rules that depend on the whole line are checked after it. File
 * names are made absolute last, against the folder current at that moment. The help and version
 * texts and the joined text for the file name field are built here too, and nothing in this code
 * prints or exits.
 */
#include "cli/CommandLine.h"

#include "count/FileChoice.h"

#include <QDir>

namespace cli {

namespace {

// The name as the open button would put it in the field: a full path, so the report names
// the same file whatever the program's current folder becomes, written as the system writes
// names.
QString fileArgument(const QString& name)
{
    // The empty name is standard input in the field too.
    if (name.isEmpty() || name == QLatin1String("-"))
        return QString();
    // The path is worked out from the text alone, so the file need not exist: with /home/a
    // current, "../b.txt" becomes /home/b.txt. The separators are converted last because QDir
    // works with forward slashes.
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(name)));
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
    CommandLine line;
    QStringList files;
    bool optionsEnded = false;
    bool count = false;
    QString countOption; // the first option that only a count takes
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromUtf8(argv[i]);
        // A lone "-" and an empty argument are too short to be options, so both go to the files
        // and end as standard input.
        const bool isOption =
            !optionsEnded && argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
        if (!isOption) {
            files << argument;
            continue;
        }
        // As GNU programs do, the first of --help and --version wins over what follows it.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            // A fresh value drops whatever was read before. A bad option further left has already
            // returned its failure, so "--bad --help" fails.
            CommandLine help;
            help.action = CommandLine::Action::ShowHelp;
            return help;
        }
        if (argument == QLatin1String("--version")) {
            CommandLine version;
            version.action = CommandLine::Action::ShowVersion;
            return version;
        }
        if (argument == QLatin1String("--")) {
            // From here on "--csv" is a file name.
            optionsEnded = true;
            continue;
        }
        if (argument == QLatin1String("--count")) {
            count = true;
            continue;
        }
        // For "--price=5" this is "--price". The flags below are compared with the whole argument
        // instead, so "--csv=1" is unknown.
        const QString name = argument.section(QLatin1Char('='), 0, 0);
        if (name == QLatin1String("--price") || name == QLatin1String("--per")) {
            QString value;
            if (argument.contains(QLatin1Char('='))) {
                // Everything after the first "=" is kept, later "=" signs included, and "--price="
                // gives an empty value.
                value = argument.section(QLatin1Char('='), 1);
            } else if (i + 1 < argc) {
                // The next argument is taken whatever it looks like, so "--price --csv" makes
                // "--csv" the price. The increment keeps it from being read again as an option.
                value = QString::fromUtf8(argv[++i]);
            } else {
                return failure(QStringLiteral("option '%1' needs a value").arg(name));
            }
            (name == QLatin1String("--price") ? line.price : line.blockSize) = value;
        } else if (argument == QLatin1String("--skip-spaces") ||
                   argument == QLatin1String("--no-skip-spaces")) {
            // The last of the two options wins.
            line.skipSpaces = argument == QLatin1String("--skip-spaces");
        } else if (argument == QLatin1String("--csv")) {
            line.csv = true;
        } else {
            return failure(QStringLiteral("unknown option '%1'").arg(argument));
        }
        // --count may come after its options, so the name is only remembered until the whole line
        // is read.
        if (countOption.isEmpty())
            countOption = name;
    }
    if (!count && !countOption.isEmpty())
        return failure(QStringLiteral("option '%1' is for --count").arg(countOption));
    if (count && files.isEmpty())
        return failure(QStringLiteral("--count needs a file to count, or - for standard input"));
    line.action = count ? CommandLine::Action::Count : CommandLine::Action::Run;
    for (const QString& file : files)
        line.files << fileArgument(file);
    return line;
}

QString helpText()
{
    return QStringLiteral(
        "Usage: quorvix [FILE]...\n"
        "  or:  quorvix --count [OPTION]... FILE...\n"
        "Count the characters of the clipboard's text, of text files and of documents, and\n"
        "price them.\n"
        "\n"
        "With FILEs, the window opens with them chosen and counts them at once: a folder\n"
        "stands for the files in it and below it; \"-\" is standard input. Without FILE, it\n"
        "opens on the clipboard.\n"
        "\n"
        "With --count, no window opens: the report is printed on standard output.\n"
        "      --skip-spaces     spaces do not count (the default)\n"
        "      --no-skip-spaces  spaces count\n"
        "      --price=P         the price of a block of characters (0: no prices)\n"
        "      --per=N           the characters in a block (1000)\n"
        "      --csv             one line per file, its name and its count, then the total,\n"
        "                        as comma-separated values\n"
        "Exit status: 0 for a whole count, 1 when a file could not be counted, 2 for a\n"
        "command line that is not understood.\n"
        "\n"
        "  -h, --help     show this help and exit\n"
        "      --version  show the version and exit\n"
        "\n"
        "Qt's own settings are read from the environment (QT_QPA_PLATFORM, QT_SCALE_FACTOR);\n"
        "Qt's command-line options are not accepted.\n");
}

QString versionText()
{
    // The literals are joined at compile time, so QUORVIX_VERSION must be a string literal.
    return QStringLiteral("quorvix " QUORVIX_VERSION "\n");
}

QString fileNameFieldOf(const QStringList& files)
{
    std::vector<std::string> names;
    for (const QString& file : files)
        names.push_back(QDir::toNativeSeparators(file).toStdString());
    return QString::fromStdString(count::fieldOfNames(names));
}

} // namespace cli
