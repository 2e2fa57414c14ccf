/*
 * Drives the block-size field with real key and mouse events and checks the text it ends up with.
 * The fixture puts the field and a second line edit into an active window, starts the field at
 * 1000 with the focus in it, and counts refused keys through an overridden beep. Two parameterized
 * suites cover stepping and typing, and single tests cover the arrow buttons, page keys, editing
 * keys, loss of focus and change signals. The field holds text, not a number: a value is worked
 * out when a step needs one.
 */
#include "ui/SpinEdit.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using ui::SpinEdit;

// Counts the refusals instead of sounding them, and tells where the style draws its arrows.
class TestSpinEdit : public SpinEdit
{
public:
    explicit TestSpinEdit(int& beeps) : m_beeps(beeps) {}

    // The option is filled from the widget's present state and size, so the point is where this
    // style puts the arrow, whatever the platform's style. The widget must be laid out first.
    QPoint arrowCenter(QStyle::SubControl arrow) const
    {
        QStyleOptionSpinBox option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_SpinBox, &option, arrow, this).center();
    }

protected:
    void beep() override { ++m_beeps; }

private:
    int& m_beeps;
};

// The block-size field with another field to move the focus to, in an active window.
class SpinEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&m_window);
        auto* blockSize = new TestSpinEdit(m_beeps);
        blockSize->setObjectName(QStringLiteral("blockSize"));
        blockSize->setText(QStringLiteral("1000"));
        auto* other = new QLineEdit;
        other->setObjectName(QStringLiteral("other"));
        // Adding a widget to the layout makes it a child of the window, which then owns and
        // deletes it and lets findChild reach it by name.
        layout->addWidget(blockSize);
        layout->addWidget(other);
        blockSize->setFocus();

        m_window.show();
        m_window.activateWindow();
        // A widget reports focus only while its window is active, so the focus check at the end of
        // this setup would time out without this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
        m_blockSize = m_window.findChild<SpinEdit*>(QStringLiteral("blockSize"));
        m_other = m_window.findChild<QLineEdit*>(QStringLiteral("other"));
        ASSERT_NE(m_blockSize, nullptr);
        ASSERT_NE(m_other, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_blockSize->hasFocus(); }));
    }

    QWidget m_window;
    int m_beeps = 0;
    SpinEdit* m_blockSize = nullptr;
    QLineEdit* m_other = nullptr;
};

struct StepCase
{
    const char* name;
    const char* start;
    Qt::Key key;
    const char* expected;
};

void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one from SpinEditTest.
class SpinEditStep : public SpinEditTest, public ::testing::WithParamInterface<StepCase>
{
};

TEST_P(SpinEditStep, StepsByOneFromTheValueTheTextReadsAs)
{
    const StepCase& c = GetParam();
    m_blockSize->setText(QString::fromUtf8(c.start));
    QTest::keyClick(m_blockSize, c.key);
    EXPECT_EQ(m_blockSize->text(), QString::fromUtf8(c.expected));
}

// A text that cannot be read as a 32-bit value counts as 0, so 2147483648 steps up to 1. The step
// itself is not held to that range: 2147483647 steps up to 2147483648, and one more step would
// start from 0 again. $FFFFFFFF reads as -1, hence 0 after Up.
const StepCase stepCases[] = {
    {"Up", "1000", Qt::Key_Up, "1001"},
    {"Down", "1000", Qt::Key_Down, "999"},
    {"DownBelowZero", "0", Qt::Key_Down, "-1"},
    {"UpPastTheLargestValueWithoutWrapping", "2147483647", Qt::Key_Up, "2147483648"},
    {"DownPastTheSmallestValueWithoutWrapping", "-2147483648", Qt::Key_Down, "-2147483649"},
    {"FromATextTooLargeToRead", "2147483648", Qt::Key_Up, "1"},
    {"FromHexadecimal", "$FFFFFFFF", Qt::Key_Up, "0"},
    {"FromLeadingZeros", "00012", Qt::Key_Down, "11"},
    {"FromAnUnreadableText", "+-3", Qt::Key_Up, "1"},
    {"FromAnEmptyText", "", Qt::Key_Down, "-1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SpinEditStep, ::testing::ValuesIn(stepCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpinEditTest, StepsWithTheArrowButtons)
{
    // The cast holds because SetUp creates the field as a TestSpinEdit, though the fixture keeps
    // it by its base type.
    auto* blockSize = static_cast<TestSpinEdit*>(m_blockSize);
    QTest::mouseClick(m_blockSize, Qt::LeftButton, {},
                      blockSize->arrowCenter(QStyle::SC_SpinBoxUp));
    EXPECT_EQ(m_blockSize->text(), QStringLiteral("1001"));

    m_blockSize->setText(QStringLiteral("2147483648"));
    QTest::mouseClick(m_blockSize, Qt::LeftButton, {},
                      blockSize->arrowCenter(QStyle::SC_SpinBoxDown));
    EXPECT_EQ(m_blockSize->text(), QStringLiteral("-1"));
}

// Qt's own spin boxes step by ten on these keys, so the field has to suppress that.
TEST_F(SpinEditTest, DoesNotStepByTenWithThePageKeys)
{
    QTest::keyClick(m_blockSize, Qt::Key_PageUp);
    EXPECT_EQ(m_blockSize->text(), QStringLiteral("1000"));
    QTest::keyClick(m_blockSize, Qt::Key_PageDown);
    EXPECT_EQ(m_blockSize->text(), QStringLiteral("1000"));
}

struct TypingCase
{
    const char* name;
    const char* typed;
    const char* expected;
    int beeps;
};

void PrintTo(const TypingCase& c, std::ostream* os)
{
    *os << c.name;
}

class SpinEditTyping : public SpinEditTest, public ::testing::WithParamInterface<TypingCase>
{
};

TEST_P(SpinEditTyping, TakesDigitsAndSignsAsTyped)
{
    const TypingCase& c = GetParam();
    // Clears the 1000 set by the fixture, so the result holds just what is typed.
    m_blockSize->setText(QString());
    QTest::keyClicks(m_blockSize, QString::fromUtf8(c.typed));
    EXPECT_EQ(m_blockSize->text(), QString::fromUtf8(c.expected));
    EXPECT_EQ(m_beeps, c.beeps);
}

// Signs are not checked for sense while typing, so +-3 stays. In the last case a, the point, the
// comma, the space, $ and x are refused with one beep apiece, which makes 6.
const TypingCase typingCases[] = {
    {"Digits", "4096", "4096", 0},
    {"LeadingZeros", "00012", "00012", 0},
    {"ALoneMinus", "-", "-", 0},
    {"SignsInAnyOrder", "+-3", "+-3", 0},
    {"LettersAndPunctuationAreDropped", "1a.2, $x", "12", 6},
};

INSTANTIATE_TEST_SUITE_P(Cases, SpinEditTyping, ::testing::ValuesIn(typingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpinEditTest, DropsDigitsOfOtherScripts)
{
    // The character sent below is a decimal digit in Unicode, so a filter built on QChar::isDigit
    // would let it in.
    m_blockSize->setText(QString());
    // keyClicks would squeeze the character into Latin-1.
    QTest::sendKeyEvent(QTest::Click, m_blockSize, Qt::Key_unknown, QString(QChar(0x0663)),
                        Qt::NoModifier);
    EXPECT_EQ(m_blockSize->text(), QString());
    EXPECT_EQ(m_beeps, 1);
}

// End and Backspace turn 1000 into 100, then Home and Delete leave 00. These keys carry no digit
// or sign, yet must not be refused as letters are.
TEST_F(SpinEditTest, PassesEditingKeys)
{
    QTest::keyClick(m_blockSize, Qt::Key_End);
    QTest::keyClick(m_blockSize, Qt::Key_Backspace);
    QTest::keyClick(m_blockSize, Qt::Key_Home);
    QTest::keyClick(m_blockSize, Qt::Key_Delete);
    EXPECT_EQ(m_blockSize->text(), QStringLiteral("00"));
    EXPECT_EQ(m_beeps, 0);
}

// Qt's spin boxes tidy their text when editing ends. Here -00 must not turn into 0 or -0.
TEST_F(SpinEditTest, LeavesTheTextAsTypedWhenTheFocusGoes)
{
    m_blockSize->setText(QString());
    QTest::keyClicks(m_blockSize, QStringLiteral("-00"));
    QTest::keyClick(m_blockSize, Qt::Key_Tab);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_other->hasFocus(); }));
    EXPECT_EQ(m_blockSize->text(), QStringLiteral("-00"));
}

TEST_F(SpinEditTest, ReportsEveryChangeOfTheText)
{
    // Connected after SetUp has set 1000, so the list holds just the two changes made below, one
    // signal for the typed digit and one for the step.
    QStringList texts;
    QObject::connect(m_blockSize, &SpinEdit::textChanged,
                     [&](const QString& text) { texts.append(text); });
    QTest::keyClicks(m_blockSize, QStringLiteral("7"));
    QTest::keyClick(m_blockSize, Qt::Key_Up);
    EXPECT_EQ(texts, QStringList({QStringLiteral("10007"), QStringLiteral("10008")}));
}

} // namespace
