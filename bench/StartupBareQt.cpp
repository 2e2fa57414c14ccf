/*
 * Shows an empty widget and quits once the event loop runs.
 */
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget widget;
    widget.show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
