#include "../count/TestSupport.h"
#include "FormFixture.h"
#include "cli/CommandLine.h"
#include "ui/Program.h"

#include <QMutex>
#include <QMutexLocker>

#include <fstream>

namespace {

// Qt's warnings while a test runs: the Wayland platform reports what goes wrong with the
// compositor there rather than failing.
QMutex messagesLock;
QStringList messages;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    const QMutexLocker lock(&messagesLock);
    messages << QString::fromLatin1(context.category) + QStringLiteral(": ") + text;
}

// The libraries mapped into this process whose path holds what, one line each.
std::string mappedLibraries(const std::string& what)
{
    std::ifstream maps("/proc/self/maps");
    std::string line, found;
    while (std::getline(maps, line))
        if (line.find(what) != std::string::npos)
            found += line.substr(line.find('/') == std::string::npos ? 0 : line.find('/')) + '\n';
    return found;
}

// The window as a Wayland client of a headless Weston (started by with-weston.sh). That
// Weston has no seat: no keyboard, no pointer, and so no clipboard, which is why the
// clipboard is tested on X11 only.
class WaylandWindow : public FormFixture
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "wayland") {
            const QString reason = qEnvironmentVariable("QUORVIX_NO_WAYLAND");
            GTEST_SKIP() << "needs Weston (run through with-weston.sh)"
                         << (reason.isEmpty() ? "" : ": ") << reason.toStdString();
        }
        m_previous = qInstallMessageHandler(recordMessage);
    }

    void TearDown() override
    {
        if (m_previous)
            qInstallMessageHandler(m_previous);
    }

    QtMessageHandler m_previous = nullptr;
};

TEST_F(WaylandWindow, ShowsCountsAFileNamedOnTheCommandLineAndClosesCleanly)
{
    TempDir dir;
    const std::string file = dir.write("text.txt", "Привет, мир!\r\nВторая строка\r\n");
    const char* arguments[] = {"quorvix", file.c_str()};
    const cli::CommandLine line = cli::parseCommandLine(2, arguments);
    form = std::make_unique<TForm1>(regional(), services());
    ui::showForm(*form, line.files);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get())) << "Weston never showed the window";
    auto* memo = child<QPlainTextEdit>("Memo");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !memo->toPlainText().isEmpty(); }));
    EXPECT_EQ(report(),
              (QStringList{"Файл: " + QString::fromStdString(file), "Найдено символов: 23"}));

    // A second run from the button, with the result page drawn in between.
    QTest::mouseClick(child<QCheckBox>("cbPassSpace"), Qt::LeftButton);
    clickGo();
    EXPECT_EQ(report().value(1), "Найдено символов: 25");
    const QImage drawn = form->grab().toImage();
    EXPECT_EQ(drawn.size(), form->size() * form->devicePixelRatio());
    // A widget window needs no GL: with none loaded, what Mesa's driver does cannot matter.
    EXPECT_EQ(mappedLibraries("_dri.so"), "") << "a GL driver was loaded for a widget window";

    EXPECT_TRUE(form->close());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }));
    form.reset();
    QCoreApplication::processEvents();
    const QMutexLocker lock(&messagesLock);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

} // namespace
