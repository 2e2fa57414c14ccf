#include "ui/Application.h"
#include "ui/RegionalSettings.h"
#include "ui/Unit1.h"

#include <QIcon>
#include <QScreen>
#include <clocale>

int main(int argc, char** argv)
{
    ui::Application app(argc, argv);
    // Qt has already taken the user's locale for the C library; say so, since the regional
    // settings are read from it.
    std::setlocale(LC_ALL, "");
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/quorvix.svg")));

    TForm1 form(ui::RegionalSettings::fromCLocale());
    Form1 = &form;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    form.move(screen.center() - form.rect().center());
    form.show();
    return app.exec();
}
