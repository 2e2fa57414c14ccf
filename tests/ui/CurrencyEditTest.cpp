/*
 * Drives the price field with simulated keys, clicks, pastes and focus changes, and checks its
 * value, its plain number text and the currency form it shows. Most tests run in a window with a
 * second field, because the text becomes the value when the focus leaves. setText() sets up any
 * starting text, even one the keyboard filter would refuse. Refused input is counted as a beep at
 * once, while the complaint about a bad number arrives later through the event loop, so tests wait
 * for it or process events first.
 */
#include "ui/CurrencyEdit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using ui::CurrencyEdit;
using ui::RegionalSettings;

// Counts the refusals instead of sounding them.
class BeepCountingCurrencyEdit : public CurrencyEdit
{
public:
    // Holds a reference to the fixture's counter, so the test reads the count without access to
    // this class.
    explicit BeepCountingCurrencyEdit(int& beeps) : m_beeps(beeps) {}

protected:
    void beep() override { ++m_beeps; }

private:
    int& m_beeps;
};

RegionalSettings russianSettings()
{
    RegionalSettings settings;
    settings.separators = {",", "\u202F"};
    settings.currencySymbol = QString::fromUtf8("₽");
    settings.currencyFormat = RegionalSettings::SymbolAfterWithSpace;
    settings.currencyDecimals = 2;
    return settings;
}

// Leaves the separators at their defaults, with which the typing cases expect a decimal point.
RegionalSettings plainSettings()
{
    RegionalSettings settings;
    settings.currencySymbol = QStringLiteral("$");
    return settings;
}

// The price field with another field to move the focus to, in an active window. The focus
// starts in the other field.
class CurrencyEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fields are created without a parent. Adding them to the window's layout makes them
        // its children, so the window deletes them.
        auto* layout = new QVBoxLayout(&m_window);
        auto* price = new BeepCountingCurrencyEdit(m_beeps);
        price->setObjectName(QStringLiteral("price"));
        price->setRegionalSettings(russianSettings());
        auto* other = new QLineEdit;
        other->setObjectName(QStringLiteral("other"));
        layout->addWidget(price);
        layout->addWidget(other);
        other->setFocus();

        m_window.show();
        m_window.activateWindow();
        // Keyboard focus needs an active window. A failed ASSERT in SetUp() keeps the test body
        // from running, so no test goes on with null pointers or the focus elsewhere.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
        m_price = m_window.findChild<CurrencyEdit*>(QStringLiteral("price"));
        m_other = m_window.findChild<QLineEdit*>(QStringLiteral("other"));
        ASSERT_NE(m_price, nullptr);
        ASSERT_NE(m_other, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_other->hasFocus(); }));
    }

    // Where the click puts the cursor depends on the text and font, so tests that type afterwards
    // first set the text, select it or move the cursor.
    void enterPrice()
    {
        QTest::mouseClick(m_price, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_price->hasFocus(); }));
    }

    // Tab leads to the other field, the next one in the window. This is a leave that makes the
    // price field read its text; a text that is no number would bring the focus back.
    void leavePrice()
    {
        QTest::keyClick(m_price, Qt::Key_Tab);
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_other->hasFocus(); }));
    }

    QWidget m_window;
    int m_beeps = 0;
    CurrencyEdit* m_price = nullptr;
    QLineEdit* m_other = nullptr;
};

// A zero value is shown in the currency form, yet its plain number text is empty, so someone
// entering the field has nothing to delete.
TEST_F(CurrencyEditTest, ShowsZeroInTheCurrencyFormAtStart)
{
    EXPECT_EQ(m_price->shownText(), QString::fromUtf8("0,00 ₽"));
    EXPECT_EQ(m_price->numberText(), QString());
    EXPECT_EQ(m_price->value(), 0.0L);
}

TEST_F(CurrencyEditTest, ShowsThePlainNumberWhileEditingAndTheCurrencyFormAfterwards)
{
    QSignalSpy invalid(m_price, &CurrencyEdit::invalidValue);
    m_price->setValue(1234.5L);
    EXPECT_EQ(m_price->shownText(), QString::fromUtf8("1\u202F234,50 ₽"));
    EXPECT_EQ(m_price->numberText(), QStringLiteral("1234,5"));

    // Entering switches what is shown from the currency form to the plain number, without
    // thousands separators or padded decimals.
    enterPrice();
    EXPECT_EQ(m_price->shownText(), QStringLiteral("1234,5"));
    EXPECT_EQ(m_price->numberText(), QStringLiteral("1234,5"));

    m_price->selectAll();
    // The point is typed as the region's comma and the last 0 is refused as a third decimal,
    // leaving "0070,25". Leaving reads 70.25 and rewrites the text from it, which drops the
    // leading zeros.
    QTest::keyClicks(m_price, QStringLiteral("0070.250"));
    leavePrice();
    EXPECT_EQ(m_price->value(), 70.25L);
    EXPECT_EQ(m_price->shownText(), QString::fromUtf8("70,25 ₽"));
    EXPECT_EQ(m_price->numberText(), QStringLiteral("70,25"));
    QCoreApplication::processEvents(); // a complaint would come from the event loop
    EXPECT_EQ(invalid.count(), 0);
    EXPECT_EQ(m_beeps, 1); // the third decimal
}

TEST_F(CurrencyEditTest, RewritesTheTextFromTheValueWhenLeaving)
{
    enterPrice();
    // Spaces and thousands separators are dropped before reading, leaving "1000,5e1", that is
    // 1000.5 times 10. The text is then written anew as "10005", without an exponent.
    m_price->setText(QStringLiteral(" 1\u202F000,5e1 "));
    leavePrice();
    EXPECT_EQ(m_price->value(), 10005.0L);
    EXPECT_EQ(m_price->numberText(), QStringLiteral("10005"));
}

TEST_F(CurrencyEditTest, PaintsTheCurrencyFormOnlyWithoutFocus)
{
    // The texts are the same, so only the painted symbol can tell the two apart.
    RegionalSettings euro = russianSettings();
    euro.currencySymbol = QString::fromUtf8("€");
    m_price->setValue(12.0L);
    // The field has no focus yet, so the currency form is painted and a change of symbol must
    // change the picture.
    const QImage withRouble = m_price->grab().toImage();
    m_price->setRegionalSettings(euro);
    const QImage withEuro = m_price->grab().toImage();
    EXPECT_NE(withRouble, withEuro);

    // The flash time belongs to the whole application, so it is put back below for the tests that
    // follow.
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0); // a steady cursor, so both pictures show it
    enterPrice();
    const QImage editingEuro = m_price->grab().toImage();
    m_price->setRegionalSettings(russianSettings());
    const QImage editingRouble = m_price->grab().toImage();
    QApplication::setCursorFlashTime(flashTime);
    // While editing, the plain number is painted without a symbol, so swapping the symbol must
    // leave the picture as it was.
    EXPECT_EQ(editingEuro, editingRouble);
}

struct EditTextCase
{
    long double value;
    const char* expected;
};

// GoogleTest finds this by argument type and uses it to print the parameter. Without it the struct
// would be printed as raw bytes.
void PrintTo(const EditTextCase& c, std::ostream* os)
{
    *os << static_cast<double>(c.value);
}

class CurrencyEditText : public ::testing::TestWithParam<EditTextCase>
{
};

// The field needs no window here, since setValue() writes the number text directly. Values are
// rounded to two decimals and trailing zeros dropped: 2.999 gives "3", and 0.004 rounds to zero
// and so gives an empty text. Large numbers get no thousands separators.
TEST_P(CurrencyEditText, WritesTheValueAsAPlainNumberOfAtMostTwoDecimals)
{
    CurrencyEdit price;
    price.setRegionalSettings(russianSettings());
    price.setValue(GetParam().value);
    EXPECT_EQ(price.numberText(), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Values, CurrencyEditText,
                         ::testing::Values(EditTextCase{0.0L, ""}, EditTextCase{0.004L, ""},
                                           EditTextCase{1234567.0L, "1234567"},
                                           EditTextCase{12.3L, "12,3"}, EditTextCase{0.5L, "0,5"},
                                           EditTextCase{2.999L, "3"}, EditTextCase{-5.0L, "-5"},
                                           EditTextCase{-0.25L, "-0,25"}));

// start is set without any check, while typed goes through the key filter one character at a time.
// Each refused character adds one to beeps and leaves the text alone.
struct TypingCase
{
    const char* name;
    bool russian;
    const char* start;
    int cursor; // -1: at the end
    bool selectAll;
    const char* typed;
    const char* expected;
    int beeps;
};

void PrintTo(const TypingCase& c, std::ostream* os)
{
    *os << c.name;
}

class CurrencyEditTyping : public CurrencyEditTest, public ::testing::WithParamInterface<TypingCase>
{
};

TEST_P(CurrencyEditTyping, LetsThroughOnlyKeysThatLeaveANumber)
{
    const TypingCase& c = GetParam();
    // The settings come before the text, since they decide which separator the typed point or
    // comma becomes.
    m_price->setRegionalSettings(c.russian ? russianSettings() : plainSettings());
    enterPrice();
    m_price->setText(QString::fromUtf8(c.start));
    // setText() leaves the cursor at the end, so -1 needs no move.
    if (c.cursor >= 0)
        m_price->setCursorPosition(c.cursor);
    if (c.selectAll)
        m_price->selectAll();

    QTest::keyClicks(m_price, QString::fromUtf8(c.typed));

    EXPECT_EQ(m_price->numberText(), QString::fromUtf8(c.expected));
    EXPECT_EQ(m_beeps, c.beeps);
}

// The filter judges the text a key would leave. "e" at position 3 of "1.53" gives "1.5e3", with
// one decimal before the exponent, but after "1.23" it would be a third character behind the point
// and is refused. In "1.5" with the cursor at 2, "7" gives "1.75" and "3" is then one decimal too
// many. Digits before the point are not limited: "999" before "1,25" gives "9991,25".
const TypingCase typingCases[] = {
    {"DigitsAndPoint", false, "", -1, false, "12.5", "12.5", 0},
    {"CommaTypesThePoint", false, "", -1, false, "12,5", "12.5", 0},
    {"PointTypesTheRegionsComma", true, "", -1, false, "12.5", "12,5", 0},
    {"CommaTypesTheRegionsComma", true, "", -1, false, "12,5", "12,5", 0},
    {"LettersAreDropped", false, "", -1, false, "1a2b", "12", 2},
    {"ThirdDecimalIsDropped", true, "1,25", -1, false, "7", "1,25", 1},
    {"SecondSeparatorIsDropped", false, "1.5", -1, false, ".,", "1.5", 2},
    {"MinusStartsANegativeNumber", false, "", -1, false, "-5", "-5", 0},
    {"ExponentAfterOneDecimal", false, "1.53", 3, false, "e", "1.5e3", 0},
    {"ExponentCountsAsADecimal", false, "1.23", -1, false, "e", "1.23", 1},
    {"DigitsBeforeThePointAreUnlimited", true, "1,25", 0, false, "999", "9991,25", 0},
    {"TypingReplacesTheSelection", true, "1,25", -1, true, "9", "9", 0},
    {"DecimalsTypedInTheMiddleCount", false, "1.5", 2, false, "73", "1.75", 1},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CurrencyEditTyping, ::testing::ValuesIn(typingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Deleting must work even when what remains is no number: removing the 1 from "1e5" leaves "e5"
// without a beep. Such a text is judged on leaving the field.
TEST_F(CurrencyEditTest, PassesEditingKeysUnchecked)
{
    enterPrice();
    m_price->setText(QStringLiteral("1e5"));
    QTest::keyClick(m_price, Qt::Key_Home);
    QTest::keyClick(m_price, Qt::Key_Delete);
    EXPECT_EQ(m_price->numberText(), QStringLiteral("e5"));

    QTest::keyClick(m_price, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_price, Qt::Key_Backspace);
    EXPECT_EQ(m_price->numberText(), QString());
    EXPECT_EQ(m_beeps, 0);
}

TEST_F(CurrencyEditTest, EscapeRestoresTheTextFromTheValueAndSelectsIt)
{
    m_price->setValue(5.25L);
    enterPrice();
    // Moves to a known place, as the click that entered the field may have left the cursor
    // anywhere.
    QTest::keyClick(m_price, Qt::Key_End);
    QTest::keyClick(m_price, Qt::Key_Backspace);
    QTest::keyClicks(m_price, QStringLiteral("1"));
    // Makes sure there is an edit to undo: "5,25" lost its 5 and gained a 1. The value is still
    // 5.25, because typing does not change it before the field is left.
    ASSERT_EQ(m_price->numberText(), QStringLiteral("5,21"));

    QTest::keyClick(m_price, Qt::Key_Escape);

    EXPECT_EQ(m_price->numberText(), QStringLiteral("5,25"));
    EXPECT_EQ(m_price->selectedText(), QStringLiteral("5,25"));
    EXPECT_EQ(m_price->value(), 5.25L);
}

// refused stands for three results together: one beep, the text left as it was, and all of it
// selected.
struct PasteCase
{
    const char* name;
    const char* start;
    bool selectAll;
    const char* clipboard;
    const char* expected;
    bool refused;
};

void PrintTo(const PasteCase& c, std::ostream* os)
{
    *os << c.name;
}

class CurrencyEditPaste : public CurrencyEditTest, public ::testing::WithParamInterface<PasteCase>
{
};

// A paste is judged by the whole text it would leave, not by the pasted piece, and the two-decimal
// limit on typing does not apply: "12,345" is taken.
TEST_P(CurrencyEditPaste, TakesOnlyPastesThatLeaveANumber)
{
    const PasteCase& c = GetParam();
    enterPrice();
    m_price->setText(QString::fromUtf8(c.start));
    if (c.selectAll)
        m_price->selectAll();
    QGuiApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));

    QTest::keyClick(m_price, Qt::Key_V, Qt::ControlModifier);

    EXPECT_EQ(m_price->numberText(), QString::fromUtf8(c.expected));
    EXPECT_EQ(m_beeps, c.refused ? 1 : 0);
    if (c.refused) {
        EXPECT_EQ(m_price->selectedText(), QString::fromUtf8(c.start));
    }
}

// "2e3" pasted after "1" makes "12e3" and is taken. "2,5" is a number by itself, but after "1,5"
// it would make "1,52,5" and is refused. Over a selection just the pasted text counts, so "7"
// replaces "99".
const PasteCase pasteCases[] = {
    {"ManyDecimals", "", false, "12,345", "12,345", false},
    {"AtTheCursor", "1", false, "2e3", "12e3", false},
    {"OverTheSelection", "99", true, "7", "7", false},
    {"ThousandsSeparators", "", false, "1\u202F234,5", "1\u202F234,5", false},
    {"Letters", "1", false, "abc", "1", true},
    {"TwoSeparators", "", false, "1,5,5", "", true},
    {"ANumberAfterANumber", "1,5", false, "2,5", "1,5", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, CurrencyEditPaste, ::testing::ValuesIn(pasteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Shift+Insert is a second shortcut for pasting and must go through the same check as Ctrl+V.
TEST_F(CurrencyEditTest, ChecksThePasteOfShiftInsert)
{
    enterPrice();
    m_price->setText(QStringLiteral("1"));
    QGuiApplication::clipboard()->setText(QStringLiteral("x"));

    QTest::keyClick(m_price, Qt::Key_Insert, Qt::ShiftModifier);

    EXPECT_EQ(m_price->numberText(), QStringLiteral("1"));
    EXPECT_EQ(m_beeps, 1);
}

// The menu's Paste is an action rather than a key press, so a check made on keys alone would miss
// it. Opening the menu must also not count as leaving the field with a bad number.
TEST_F(CurrencyEditTest, ChecksThePasteOfTheContextMenu)
{
    QSignalSpy invalid(m_price, &CurrencyEdit::invalidValue);
    enterPrice();
    m_price->setText(QStringLiteral("1"));
    QGuiApplication::clipboard()->setText(QStringLiteral("x"));

    const QPoint inside = m_price->rect().center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, inside, m_price->mapToGlobal(inside));
    QApplication::sendEvent(m_price, &menuEvent);
    QMenu* menu = nullptr;
    // The popup may become active after the event has been handled, so the test waits for it and
    // keeps the pointer for the search below.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    ASSERT_NE(menu, nullptr);
    QAction* paste = nullptr;
    for (QAction* action : menu->actions()) {
        // The action's text may go on with its shortcut after a tab, so its start is compared. The
        // ampersand marks the menu's access key.
        if (action->text().startsWith(QStringLiteral("&Paste")))
            paste = action;
    }
    ASSERT_NE(paste, nullptr);
    // Triggering an action from code does not close its menu, so that is done separately to give
    // the focus back.
    paste->trigger();
    menu->close();

    EXPECT_EQ(m_price->numberText(), QStringLiteral("1"));
    EXPECT_EQ(m_price->selectedText(), QStringLiteral("1"));
    EXPECT_EQ(m_beeps, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_price->hasFocus(); }));
    EXPECT_EQ(invalid.count(), 0);
}

TEST_F(CurrencyEditTest, ComplainsAndTakesTheFocusBackWhenLeftWithoutANumber)
{
    QSignalSpy invalid(m_price, &CurrencyEdit::invalidValue);
    m_price->setValue(3.0L);
    enterPrice();
    m_price->setText(QStringLiteral(" 1\u202F2,3.4 "));

    QTest::keyClick(m_price, Qt::Key_Tab);

    // The signal comes from the event loop after the Tab key has been handled, so checking right
    // away could miss it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return invalid.count() == 1; }));
    ASSERT_EQ(invalid.count(), 1);
    EXPECT_EQ(invalid.at(0).at(0).toString(),
              QStringLiteral("'12,3,4' is not a valid floating point value"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_price->hasFocus(); }));
    EXPECT_EQ(m_price->numberText(), QStringLiteral(" 1\u202F2,3.4 "));
    EXPECT_EQ(m_price->value(), 3.0L);
}

// A popup takes the focus for a moment, and the field must not treat that as leaving. "e5" is no
// number, so a mistaken check would show up as a complaint, and a rewrite from the value would
// change the text.
TEST_F(CurrencyEditTest, KeepsTheTextWhenTheFocusGoesToAPopup)
{
    QSignalSpy invalid(m_price, &CurrencyEdit::invalidValue);
    enterPrice();
    m_price->setText(QStringLiteral("e5"));

    QMenu popup;
    popup.addAction(QStringLiteral("Item"));
    popup.popup(m_price->mapToGlobal(QPoint(0, 0)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == &popup; }));
    popup.close();

    EXPECT_TRUE(QTest::qWaitFor([&] { return m_price->hasFocus(); }));
    QCoreApplication::processEvents(); // a complaint would come from the event loop
    EXPECT_EQ(m_price->numberText(), QStringLiteral("e5"));
    // The shown text still equals the plain text, so the field is back in editing rather than
    // showing the currency form.
    EXPECT_EQ(m_price->shownText(), QStringLiteral("e5"));
    EXPECT_EQ(invalid.count(), 0);
}

} // namespace
