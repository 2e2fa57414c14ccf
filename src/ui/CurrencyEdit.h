#pragma once

#include "ui/RegionalSettings.h"

#include <QClipboard>
#include <QLineEdit>

namespace ui {

// The price field. It holds a money value and shows it in the region's currency form; while
// the user edits it, it holds a plain number instead, and it only lets through keys and pastes
// that leave a number behind.
//
// text() is the plain number at all times; the currency form is only painted.
class CurrencyEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit CurrencyEdit(QWidget* parent = nullptr);

    // Replaces the separators and the currency form, and redraws the value with them.
    void setRegionalSettings(const RegionalSettings& settings);

    // The value as of the last time the user left the field (or the last setValue).
    long double value() const { return m_value; }
    // Sets the value and rewrites the text from it.
    void setValue(long double value);

    // The text the count reads: the plain number, whether or not the field is being edited.
    QString numberText() const { return text(); }
    // What the field shows: the currency form outside editing, the plain number within.
    QString shownText() const;

signals:
    // The user left the field with text that does not read as a number; the field takes the
    // focus back.
    void invalidValue(const QString& message);

protected:
    // Refusals go through here so they can be observed.
    virtual void beep();

    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString editText(long double value) const;
    QString textWithInsertion(const QString& insertion) const;
    bool acceptsTyped(const QString& candidate) const;
    bool readsAsNumber(const QString& candidate) const;
    void typeText(QString typed);
    void pasteChecked(QClipboard::Mode mode);
    void returnAfterInvalidText(const QString& normalized);

    RegionalSettings m_settings;
    long double m_value = 0;
    // True from the moment the user enters the field until they leave it with a number; a
    // trip to a popup menu or another application does not end the editing.
    bool m_editing = false;
};

} // namespace ui
