/*
 * Checks the window's clipboard source against a real X11 selection that another process owns. A
 * test shows the form, has xclip take the clipboard with the bytes and type under test, runs the
 * count with the button and compares the whole report. The selection belongs to the display and
 * not to the form, so it can outlast the test that set it.
 */
#include "FormFixture.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>

namespace {

// These tests need the real X11 clipboard, owned by another process as on a desktop.
class X11Clipboard : public FormFixture
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs an X11 display (run through with-xvfb.sh)";
        if (QStandardPaths::findExecutable("xclip").isEmpty())
            GTEST_SKIP() << "needs xclip";
    }

    // Hands the data to xclip, which owns the clipboard from then on, and waits until this
    // program sees the new owner's formats (named as Qt names them).
    void ownClipboardElsewhere(const QByteArray& data, const QString& type, const QString& mime)
    {
        // xclip leaves a background process to serve the selection after the started one exits.
        // The null devices keep that process from holding this QProcess's output pipes.
        QProcess xclip;
        xclip.setStandardOutputFile(QProcess::nullDevice());
        xclip.setStandardErrorFile(QProcess::nullDevice());
        xclip.start("xclip", {"-selection", "clipboard", "-t", type, "-i"});
        ASSERT_TRUE(xclip.waitForStarted());
        xclip.write(data);
        // xclip reads its input to the end before it takes the selection, so without this close
        // waitForFinished would time out. Empty data is just an immediate end of input.
        xclip.closeWriteChannel();
        ASSERT_TRUE(xclip.waitForFinished());
        ASSERT_EQ(xclip.exitCode(), 0);
        // qWaitFor runs the event loop, through which Qt learns of the new owner.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
            return offered && offered->formats().contains(mime);
        })) << "the clipboard never offered "
            << mime.toStdString();
    }
};

TEST_F(X11Clipboard, CountsARussianTextOwnedByAnotherProgram)
{
    show();
    ownClipboardElsewhere(QByteArray("Привет, мир!\r\nВторая строка\r\n"), "UTF8_STRING",
                          "text/plain");
    clickGo();
    // Spaces are skipped at first and line breaks never count: 11 + 12 = 23. Clicking the box adds
    // the one space in each line, giving 25.
    EXPECT_EQ(report(), (QStringList{"Буфер обмена.", "Найдено символов: 23"}));
    QTest::mouseClick(child<QCheckBox>("cbPassSpace"), Qt::LeftButton);
    clickGo();
    EXPECT_EQ(report(), (QStringList{"Буфер обмена.", "Найдено символов: 25"}));
}

// The text format is offered here with nothing in it, so the report has the error but not the line
// saying there is no text.
TEST_F(X11Clipboard, AnEmptyTextFailsTheRun)
{
    show();
    ownClipboardElsewhere(QByteArray(), "UTF8_STRING", "text/plain");
    clickGo();
    EXPECT_EQ(report(), (QStringList{"Буфер обмена.", "Ошибка !"}));
}

TEST_F(X11Clipboard, AClipboardWithoutTextSaysSo)
{
    show();
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    ownClipboardElsewhere(png, "image/png", "image/png");
    clickGo();
    EXPECT_EQ(report(), (QStringList{"Буфер обмена.", "Не содержит текст.", "Ошибка !"}));
}

// Needs a display where no earlier xclip still holds a text, since that would be counted instead.
TEST_F(X11Clipboard, NoClipboardOwnerAtAllSaysThereIsNoText)
{
    show();
    clickGo();
    EXPECT_EQ(report(), (QStringList{"Буфер обмена.", "Не содержит текст.", "Ошибка !"}));
}

// Renders both pages on a real display; QUORVIX_SCREENSHOTS names a folder to keep them in.
TEST_F(X11Clipboard, BothPagesRenderAtTheWindowSize)
{
    show();
    ownClipboardElsewhere(QByteArray("Пример текста для подсчёта"), "UTF8_STRING", "text/plain");
    QTest::keyClicks(child<ui::CurrencyEdit>("ceCost"), "150");
    // Grabbed before the run, which brings the result page forward.
    const QImage first = form->grab().toImage();
    clickGo();
    const QImage second = form->grab().toImage();
    expectPagesDrawn(first, second);
}

} // namespace
