#include "ui/Program.h"

#include "ui/Application.h"
#include "ui/RegionalSettings.h"
#include "ui/Unit1.h"

#include <QIcon>
#include <QScreen>
#include <QTimer>
#include <clocale>

namespace ui {

int runProgram(int& argc, char** argv, const std::function<void()>& whenShown)
{
    Application app(argc, argv);
    // Qt has set the C library's locale from the environment already; the regional settings
    // are read from it, so make sure of it.
    std::setlocale(LC_ALL, "");
    TForm1 form(RegionalSettings::fromCLocale());
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/quorvix.svg")));
    Form1 = &form;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    form.move(screen.center() - form.rect().center());
    form.show();
    if (whenShown)
        QTimer::singleShot(0, &form, whenShown);
    const int code = app.exec();
    Form1 = nullptr;
    return code;
}

} // namespace ui
