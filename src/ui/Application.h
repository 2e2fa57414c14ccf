#pragma once

#include <QApplication>
#include <functional>

namespace ui {

// The application object. An exception that escapes an event handler is shown in an error
// box and the program goes on, instead of unwinding through Qt's event loop.
class Application : public QApplication
{
public:
    // How an escaped error reaches the user; the error box unless a test says otherwise.
    using ErrorReport = std::function<void(const QString& message)>;

    Application(int& argc, char** argv, ErrorReport report = {});
    bool notify(QObject* receiver, QEvent* event) override;

private:
    ErrorReport m_report;
};

} // namespace ui
