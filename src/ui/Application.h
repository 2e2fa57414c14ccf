#pragma once

#include <QApplication>

namespace ui {

// The application object. An exception that escapes an event handler is shown in an error
// box and the program goes on, instead of unwinding through Qt's event loop.
class Application : public QApplication
{
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace ui
