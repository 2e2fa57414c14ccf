#include "FormFixture.h"

#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QStyle>

namespace {

// The window on Windows' own platform, drawn by Wine on an X11 display, the X11 clipboard held
// by xclip (with-xvfb-wine.sh) with the text QUORVIX_X11_CLIPBOARD_TEXT.
class WindowsDisplay : public FormFixture
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("windows"))
            GTEST_SKIP() << "needs Windows' platform on a display (run through with-xvfb-wine.sh)";
    }
};

// Characters that count in the clipboard's text by the window's rule, skipping spaces or not.
int counted(const QString& text, bool skipSpaces)
{
    int n = 0;
    for (const QChar c : text)
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r') &&
            !(skipSpaces && c == QLatin1Char(' ')))
            ++n;
    return n;
}

TEST_F(WindowsDisplay, CountsTheRussianTextAnotherProgramPutOnTheX11Clipboard)
{
    const QString text = QString::fromUtf8(QUORVIX_X11_CLIPBOARD_TEXT);
    show();
    EXPECT_TRUE(QTest::qWaitFor([] {
        const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
        return offered && offered->hasText();
    })) << "Wine's clipboard never offered the X11 clipboard's text";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text) << "the text is not Unicode throughout";
    clickGo();
    EXPECT_EQ(report(), (QStringList{"Буфер обмена.",
                                     "Найдено символов: " + QString::number(counted(text, true))}));
    QTest::mouseClick(child<QCheckBox>("cbPassSpace"), Qt::LeftButton);
    clickGo();
    EXPECT_EQ(report(), (QStringList{"Буфер обмена.", "Найдено символов: " +
                                                          QString::number(counted(text, false))}));
}

// Both pages at the window's size; QUORVIX_SCREENSHOTS names a folder to keep them in.
TEST_F(WindowsDisplay, BothPagesAreDrawnAtTheWindowSize)
{
    show();
    EXPECT_EQ(form->style()->name(), QStringLiteral("windowsvista"));
    QTest::keyClicks(child<ui::CurrencyEdit>("ceCost"), "150");
    const QImage first = form->grab().toImage();
    clickGo();
    EXPECT_EQ(child<QTabWidget>("PageControl")->currentIndex(), 1);
    const QImage second = form->grab().toImage();
    expectPagesDrawn(first, second, QStringLiteral("-windows"));
}

} // namespace
