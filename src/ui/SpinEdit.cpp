/*
 * Keeps the field's text in the base class's line edit alone, so typing, arrow steps and setText
 * all report through one textChanged connection. Key presses are filtered before the base class
 * edits the text. Validation accepts everything, so the text is parsed only when a step is taken.
 */
#include "ui/SpinEdit.h"

#include "count/Numbers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <cstdint>

namespace ui {

namespace {

bool isAllowedCharacter(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
           c == QLatin1Char('-');
}

} // namespace

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    connect(lineEdit(), &QLineEdit::textChanged, this, &SpinEdit::textChanged);
}

QString SpinEdit::text() const
{
    return lineEdit()->text();
}

void SpinEdit::setText(const QString& text)
{
    lineEdit()->setText(text);
}

void SpinEdit::stepBy(int steps)
{
    // From "1000", a step of -1 writes "999".
    const std::int64_t current = count::readBlockSize(text().toStdString());
    setText(QString::number(current + steps));
    selectAll();
}

QValidator::State SpinEdit::validate(QString&, int&) const
{
    return QValidator::Acceptable;
}

void SpinEdit::fixup(QString&) const {}

void SpinEdit::beep()
{
    QApplication::beep();
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
    // Both arrows stay live because the value has no limits here.
    return StepUpEnabled | StepDownEnabled;
}

void SpinEdit::keyPressEvent(QKeyEvent* event)
{
    // The arrows step by one; a page key must not quietly step by ten.
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        event->ignore();
        return;
    }

    // The keypad flag is dropped so Ctrl with a keypad key still counts as a shortcut.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool shortcut =
        modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
    const QString typed = event->text();
    if (!shortcut && !isReadOnly() && !typed.isEmpty()) {
        bool printable = true;
        bool allowed = true;
        for (const QChar c : typed) {
            printable = printable && c.isPrint();
            allowed = allowed && isAllowedCharacter(c);
        }
        // Backspace and Enter yield control characters, which are not printable, so they still
        // reach the base class.
        if (printable && !allowed) {
            beep();
            event->accept();
            return;
        }
    }
    QAbstractSpinBox::keyPressEvent(event);
}

} // namespace ui
