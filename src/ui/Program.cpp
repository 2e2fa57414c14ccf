#include "ui/Program.h"

#include "cli/CommandLine.h"
#include "cli/CountCommand.h"
#include "ui/Application.h"
#include "ui/QtTranslations.h"
#include "ui/RegionalSettings.h"
#include "ui/Unit1.h"

#include <QIcon>
#include <QScreen>
#include <QTimer>
#include <clocale>
#include <cstdio>

namespace ui {

namespace {

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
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
    const cli::CommandLine commandLine = cli::parseCommandLine(argc, argv);
    switch (commandLine.action) {
    case cli::CommandLine::Action::ShowHelp:
        print(stdout, cli::helpText());
        return 0;
    case cli::CommandLine::Action::ShowVersion:
        print(stdout, cli::versionText());
        return 0;
    case cli::CommandLine::Action::Fail:
        print(stderr, QStringLiteral("quorvix: %1\nTry 'quorvix --help' for more information.\n")
                          .arg(commandLine.error));
        return cli::kUsageExitCode;
    case cli::CommandLine::Action::Count:
        // No display is needed, nor any application object: the core counts on its own.
        std::setlocale(LC_ALL, "");
        return cli::runCountCommand(commandLine, stdout, stderr);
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
    TForm1 form(RegionalSettings::fromCLocale());
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/quorvix.svg")));
    showForm(form, commandLine.files);
    return app.exec();
}

} // namespace ui
