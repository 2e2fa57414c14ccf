/*
 * Shows a modal critical box and returns once the user dismisses it.
 */
#include "ui/ErrorBox.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace ui {

QString errorBoxText(const QString& message)
{
    // "Failed" gains a dot, "Failed!" does not: '!' sorts before '.'.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void showErrorBox(QWidget* parent, const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    errorBoxText(message), QMessageBox::Ok, parent);
    box.exec();
}

} // namespace ui
