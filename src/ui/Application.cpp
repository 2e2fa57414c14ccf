/*
 * Hands exceptions that escape an event's delivery to a report function, by default an error box
 * over the active window, and tells Qt that the event was not handled.
 */
#include "ui/Application.h"

#include "ui/ErrorBox.h"

#include <exception>

namespace ui {

Application::Application(int& argc, char** argv, ErrorReport report)
    : QApplication(argc, argv), m_report(std::move(report))
{
    if (!m_report)
        m_report = [this](const QString& message) { showErrorBox(activeWindow(), message); };
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        m_report(QString::fromUtf8(e.what()));
    } catch (...) {
        m_report(QStringLiteral("Unknown error"));
    }
    return false;
}

} // namespace ui
