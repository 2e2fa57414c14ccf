/*
 * A line edit for an amount of money, which shows plain editable text while it is being edited and
 * a formatted currency value otherwise. Typing and pasting are checked against the text as it
 * would become, before the field changes. m_value is the committed number: it is set by setValue
 * or on leaving the field with a readable text, and Escape brings it back. m_editing tells which
 * of the two views is current, and it stays on after an unreadable text, so that the user returns
 * to it unchanged.
 */
#include "ui/CurrencyEdit.h"

#include "count/Numbers.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <array>
#include <charconv>
#include <string>
#include <string_view>

namespace ui {

namespace {

// The number of decimals the user edits, whatever the region's currency shows.
constexpr int editDecimals = 2;

// Empty text is not printable either, so keys that produce none, such as the arrows, and control
// characters, such as Backspace, are left to QLineEdit.
bool isPrintable(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!c.isPrint())
            return false;
    }
    return true;
}

bool isNumberCharacter(char c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'E' || c == 'e';
}

// Code points rather than bytes, in case the separators are not ASCII.
std::size_t characterCount(std::string_view utf8)
{
    std::size_t count = 0;
    for (const char c : utf8) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped: the two bytes C3
        // A9 count once.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

// Qt 6.4 gives the actions of QLineEdit's menu no object names, so the paste action is known
// by its caption, translated as the menu translates it (the shortcut follows a tab).
QAction* standardPasteAction(const QMenu* menu)
{
    const QString caption = QCoreApplication::translate("QLineEdit", "&Paste");
    for (QAction* action : menu->actions()) {
        if (action->text().section(QLatin1Char('\t'), 0, 0) == caption)
            return action;
    }
    return nullptr;
}

} // namespace

CurrencyEdit::CurrencyEdit(QWidget* parent) : QLineEdit(parent)
{
    // A drop or an input method would bypass the key and paste checks; a number field needs
    // neither.
    setAcceptDrops(false);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setText(editText(m_value));
}

void CurrencyEdit::setRegionalSettings(const RegionalSettings& settings)
{
    m_settings = settings;
    // The text is rebuilt from the committed value, because the old one may hold the former
    // decimal separator.
    setText(editText(m_value));
    update();
}

void CurrencyEdit::setValue(long double value)
{
    m_value = value;
    setText(editText(m_value));
    update();
}

QString CurrencyEdit::shownText() const
{
    return m_editing ? text() : formatCurrency(m_value, m_settings);
}

void CurrencyEdit::beep()
{
    QApplication::beep();
}

QString CurrencyEdit::editText(long double value) const
{
    // Fixed notation writes out each digit before the point. An 80-bit or quad long double can
    // have 4933 of them, so with a sign, the point and two decimals the longest number still fits.
    std::array<char, 5000> buffer;
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed, editDecimals);
    if (error != std::errc())
        return QString();
    std::string plain(buffer.data(), end);
    // Two decimals are always written, so the trimming stops at the point at the latest: "12.50"
    // becomes "12.5" and "100.00" becomes "100.", then "100".
    plain.erase(plain.find_last_not_of('0') + 1);
    if (plain.ends_with('.'))
        plain.pop_back();
    // Zero is shown as an empty field. A value such as -0.001 is rounded to "-0.00", trimmed to
    // "-0" and ends up here too.
    if (plain == "0" || plain == "-0")
        return QString();
    // std::to_chars writes a point in any locale, so the region's separator is put in afterwards.
    if (const std::size_t point = plain.find('.'); point != std::string::npos)
        plain.replace(point, 1, m_settings.separators.decimal);
    return QString::fromStdString(plain);
}

// Works out what insert() would leave, replacing a selection or adding at the cursor, so that the
// result can be judged before the field is touched.
QString CurrencyEdit::textWithInsertion(const QString& insertion) const
{
    QString result = text();
    if (hasSelectedText())
        result.replace(selectionStart(), selectionLength(), insertion);
    else
        result.insert(cursorPosition(), insertion);
    return result;
}

// The check for pasted text: it must read as a number, but the limit on decimals that acceptsTyped
// sets does not apply.
bool CurrencyEdit::readsAsNumber(const QString& candidate) const
{
    const count::Separators& separators = m_settings.separators;
    const std::string normalized = count::normalizePrice(candidate.toStdString(), separators);
    return count::parseNormalizedPrice(normalized, separators.decimal).has_value();
}

bool CurrencyEdit::acceptsTyped(const QString& candidate) const
{
    const std::string& decimal = m_settings.separators.decimal;
    const std::string normalized =
        count::normalizePrice(candidate.toStdString(), m_settings.separators);

    for (std::size_t i = 0; i < normalized.size();) {
        // The separator is stepped over as a whole, since in UTF-8 it may take several bytes, none
        // of which would pass as a number character.
        if (!decimal.empty() && normalized.compare(i, decimal.size(), decimal) == 0)
            i += decimal.size();
        else if (isNumberCharacter(normalized[i]))
            ++i;
        else
            return false;
    }
    if (!count::parseNormalizedPrice(normalized, decimal))
        return false;

    // An exponent letter right after the decimals counts as one of them.
    const std::size_t point = decimal.empty() ? std::string::npos : normalized.find(decimal);
    if (point == std::string::npos)
        return true;
    const std::size_t first = point + decimal.size();
    const std::size_t exponent = normalized.find_first_of("Ee", first);
    // For a normalized "12.34" with a point as separator, first is 3 and last is 5, so two
    // characters pass. In "12.3e" the letter makes the second; in "12.34e" it would be a third,
    // and the text is refused.
    const std::size_t last = exponent == std::string::npos ? normalized.size() : exponent + 1;
    return characterCount(std::string_view(normalized).substr(first, last - first)) <= editDecimals;
}

void CurrencyEdit::typeText(QString typed)
{
    const QString decimal = QString::fromStdString(m_settings.separators.decimal);
    // Either key gives the region's separator, so the user can type a point or a comma without
    // knowing which one applies.
    typed.replace(QLatin1Char('.'), decimal);
    typed.replace(QLatin1Char(','), decimal);
    if (acceptsTyped(textWithInsertion(typed)))
        insert(typed);
    else
        beep();
}

void CurrencyEdit::pasteChecked(QClipboard::Mode mode)
{
    if (isReadOnly())
        return;
    const QString pasted = QGuiApplication::clipboard()->text(mode);
    // An empty clipboard still goes on when there is a selection, which the paste would then
    // delete.
    if (pasted.isEmpty() && !hasSelectedText())
        return;
    if (readsAsNumber(textWithInsertion(pasted))) {
        insert(pasted);
    } else {
        // The refused paste leaves the text as it was, only selected.
        selectAll();
        beep();
    }
}

void CurrencyEdit::keyPressEvent(QKeyEvent* event)
{
    // Caught before QLineEdit sees it, whose own paste would insert without the number check.
    if (event->matches(QKeySequence::Paste)) {
        pasteChecked(QClipboard::Clipboard);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        setText(editText(m_value));
        selectAll();
        event->accept();
        return;
    }

    // Ctrl and Ctrl+Shift with a printable key are shortcuts, never typing.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool shortcut =
        modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
    // What remains, such as Backspace, cursor keys and shortcuts, goes to QLineEdit unchecked; a
    // text left unreadable that way is caught when the focus leaves.
    if (!shortcut && !isReadOnly() && isPrintable(event->text())) {
        typeText(event->text());
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CurrencyEdit::focusInEvent(QFocusEvent* event)
{
    // Coming back from a menu, another window or a refused text finds m_editing still set, and the
    // unfinished text is kept.
    if (!m_editing) {
        m_editing = true;
        setText(editText(m_value));
    }
    QLineEdit::focusInEvent(event);
}

void CurrencyEdit::focusOutEvent(QFocusEvent* event)
{
    // The user has not left the field for a menu or another application; nothing to commit.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
        reason == Qt::MenuBarFocusReason) {
        QLineEdit::focusOutEvent(event);
        return;
    }

    const count::Separators& separators = m_settings.separators;
    const std::string normalized = count::normalizePrice(text().toStdString(), separators);
    if (count::parseNormalizedPrice(normalized, separators.decimal)) {
        // Ends the editing, so the next paint shows the formatted value. The text is rewritten in
        // its plain form, ready for the next edit.
        m_editing = false;
        m_value = count::readPrice(text().toStdString(), separators);
        // Without this the field would keep the user's spelling, not the one editText gives.
        setText(editText(m_value));
    } else if (isVisible()) {
        // Not from inside the focus change: the message may well open a modal box.
        QTimer::singleShot(0, this, [this, message = QString::fromStdString(normalized)] {
            returnAfterInvalidText(message);
        });
    }
    QLineEdit::focusOutEvent(event);
}

void CurrencyEdit::returnAfterInvalidText(const QString& normalized)
{
    // The field may have been hidden or closed since the timer was set.
    if (!isVisible())
        return;
    // Still editing, so the focus comes back to the text as the user left it.
    setFocus(Qt::OtherFocusReason);
    // Emitted after the focus is back: a modal box opened by a receiver then takes it away for a
    // window change, which focusOutEvent does not treat as leaving the field.
    emit invalidValue(QStringLiteral("'%1' is not a valid floating point value").arg(normalized));
}

void CurrencyEdit::paintEvent(QPaintEvent* event)
{
    if (m_editing) {
        QLineEdit::paintEvent(event);
        return;
    }

    // Outside editing the frame and text are drawn here, because text() holds the plain number and
    // not the formatted one.
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);

    // The same inner margins QLineEdit keeps around its own text (2 and 1 pixels).
    QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    contents = contents.marginsRemoved(textMargins()).adjusted(2, 1, -2, -1);
    // Keeps a long amount off the frame; being right-aligned, it loses its left end first.
    painter.setClipRect(contents);
    const QPalette::ColorGroup group = !isEnabled()       ? QPalette::Disabled
                                       : isActiveWindow() ? QPalette::Active
                                                          : QPalette::Inactive;
    painter.setPen(palette().color(group, QPalette::Text));
    painter.drawText(contents, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void CurrencyEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // The X11 middle-button paste, which QLineEdit would otherwise do unchecked.
    if (event->button() == Qt::MiddleButton && !isReadOnly() &&
        QGuiApplication::clipboard()->supportsSelection()) {
        // With no selection left, the paste goes in at the cursor instead of replacing the
        // selected text.
        deselect();
        pasteChecked(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void CurrencyEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    // popup() returns at once, so the menu cannot be deleted here and frees itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (QAction* paste = standardPasteAction(menu)) {
        // Cuts the action off from QLineEdit's own paste first; otherwise both would run, one of
        // them unchecked.
        disconnect(paste, &QAction::triggered, nullptr, nullptr);
        connect(paste, &QAction::triggered, this, [this] { pasteChecked(QClipboard::Clipboard); });
    }
    menu->popup(event->globalPos());
}

} // namespace ui
