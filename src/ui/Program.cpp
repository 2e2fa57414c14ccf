#include "ui/Program.h"

#include "cli/CommandLine.h"
#include "cli/CountCommand.h"
#include "platform/Console.h"
#include "ui/Application.h"
#include "ui/Pictures.h"
#include "ui/QtTranslations.h"
#include "ui/RegionalSettings.h"
#include "ui/RegionalSettingsWatch.h"
#include "ui/Unit1.h"

#include <QScreen>
#include <QTimer>
#include <clocale>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

namespace {

bool print(platform::StandardStream stream, std::string_view text)
{
    return platform::writeStandardText(stream, text);
}

bool printOut(std::string_view text)
{
    return print(platform::StandardStream::Output, text);
}

bool printErr(std::string_view text)
{
    return print(platform::StandardStream::Error, text);
}

} // namespace

void showForm(TForm1& form, const QStringList& files)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    form.move(screen.center() - form.rect().center());
    form.show();
    if (files.isEmpty())
        return;
    const QString field = cli::fileNameFieldOf(files);
    QTimer::singleShot(0, &form, [&form, field] { form.openFile(field); });
}

int runProgram(int& argc, char** argv)
{
    const std::vector<std::string> arguments = platform::programArguments(argc, argv);
    std::vector<const char*> words{argc > 0 ? argv[0] : "quorvix"};
    for (const std::string& argument : arguments)
        words.push_back(argument.c_str());
    const cli::CommandLine commandLine =
        cli::parseCommandLine(static_cast<int>(words.size()), words.data());
    switch (commandLine.action) {
    case cli::CommandLine::Action::ShowHelp:
        printOut(cli::helpText().toStdString());
        return 0;
    case cli::CommandLine::Action::ShowVersion:
        printOut(cli::versionText().toStdString());
        return 0;
    case cli::CommandLine::Action::Fail:
        printErr(QStringLiteral("quorvix: %1\nTry 'quorvix --help' for more information.\n")
                     .arg(commandLine.error)
                     .toStdString());
        return cli::kUsageExitCode;
    case cli::CommandLine::Action::Count:
        // No display is needed, nor any application object: the core counts on its own.
        std::setlocale(LC_ALL, "");
        return cli::runCountCommand(commandLine, printOut, printErr);
    case cli::CommandLine::Action::Run:
        break;
    }

    Application app(argc, argv);
    // Qt has set the C library's locale from the environment already; the regional settings
    // and the language of Qt's own texts are read from it, so make sure of it.
    std::setlocale(LC_ALL, "");
    const std::unique_ptr<QTranslator> qtTexts = installQtTranslations(messagesLocale());
    // The desktop entry's name, which Wayland compositors match the window to (for its icon
    // and its launcher) by the window's application id.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUORVIX_APP_ID));
    TForm1 form(RegionalSettings::fromSystem());
    const RegionalSettingsWatch regionalChanges(
        [&form](const RegionalSettings& settings) { form.setRegionalSettings(settings); });
    app.setWindowIcon(pictureIcon(QStringLiteral("quorvix")));
    showForm(form, commandLine.files);
    return app.exec();
}

} // namespace ui
