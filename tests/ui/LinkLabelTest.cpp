#include "ui/LinkLabel.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using ui::LinkLabel;

// A shown link label, found again by name as the window's code would.
class LinkLabelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* label = new LinkLabel(QStringLiteral("<b>Quorvix</b> site"), &m_window);
        label->setObjectName(QStringLiteral("link"));
        m_window.resize(200, 50);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        m_link = m_window.findChild<LinkLabel*>(QStringLiteral("link"));
        ASSERT_NE(m_link, nullptr);
    }

    QList<Qt::MouseButton> pressesReported(const QSignalSpy& spy) const
    {
        QList<Qt::MouseButton> buttons;
        for (const QList<QVariant>& arguments : spy)
            buttons.append(arguments.at(0).value<Qt::MouseButton>());
        return buttons;
    }

    QWidget m_window;
    LinkLabel* m_link = nullptr;
};

TEST_F(LinkLabelTest, ReportsPressesOfTheLeftRightAndMiddleButtons)
{
    QSignalSpy spy(m_link, &LinkLabel::mouseDown);
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
        QTest::mouseClick(m_link, button);
    EXPECT_EQ(pressesReported(spy),
              QList<Qt::MouseButton>({Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}));
}

TEST_F(LinkLabelTest, ReportsBothPressesOfADoubleClick)
{
    QSignalSpy spy(m_link, &LinkLabel::mouseDown);
    // A double click reaches the widget as a press, a release and then a double-click event.
    QTest::mouseClick(m_link, Qt::LeftButton);
    QTest::mouseDClick(m_link, Qt::LeftButton);
    EXPECT_EQ(pressesReported(spy), QList<Qt::MouseButton>({Qt::LeftButton, Qt::LeftButton}));
}

TEST_F(LinkLabelTest, IgnoresTheBackAndForwardButtons)
{
    QSignalSpy spy(m_link, &LinkLabel::mouseDown);
    QTest::mouseClick(m_link, Qt::BackButton);
    QTest::mouseClick(m_link, Qt::ForwardButton);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(LinkLabelTest, LooksLikeALinkInARegularFont)
{
    QFont bold = m_window.font();
    bold.setBold(true);
    m_window.setFont(bold); // a bold parent must not make the link bold

    EXPECT_FALSE(m_link->font().bold());
    EXPECT_TRUE(m_link->font().underline());
    EXPECT_EQ(m_link->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_EQ(m_link->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(LinkLabelTest, ShowsMarkupAsPlainText)
{
    // Rich text would drop the tags and so measure narrower than the literal characters.
    const QFontMetrics metrics(m_link->font());
    EXPECT_GE(m_link->sizeHint().width(),
              metrics.horizontalAdvance(QStringLiteral("<b>Quorvix</b> site")));
}

} // namespace
