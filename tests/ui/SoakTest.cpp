#include "../count/TestSupport.h"
#include "FormFixture.h"

#include <QClipboard>
#include <QThreadPool>
#include <cerrno>
#include <fstream>
#ifdef _WIN32
#include <psapi.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

long residentKiB()
{
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<long>(counters.WorkingSetSize / 1024);
#else
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
#endif
}

// The descriptors open once Qt's global pool has let its threads go: Qt draws with them, as
// many as the demand of the moment and the processors allow, each with an event dispatcher's
// descriptor of its own, so their number says nothing of the program's.
int settledDescriptors()
{
    QThreadPool::globalInstance()->waitForDone();
    return openDescriptors();
}

class Soak : public FormFixture
{
};

// Thousands of runs in a row, every kind of source and failure in turn, must leave no
// descriptor open and no memory behind.
TEST_F(Soak, TenThousandRunsLeaveNoDescriptorOrMemoryBehind)
{
    TempDir dir;
    const QString text = QString::fromStdString(dir.write("text.txt", "Привет, мир!\r\n"));
    const QString failing = QString::fromStdString(dir.write("failing.txt", "abc"));
    const QString missing = QString::fromStdString(dir.path("missing.txt"));
    const QString folder = QString::fromStdString(dir.path(""));
    bool failReads = false;
    runIo.read = [&failReads](const platform::File& file, void* buffer, std::size_t size,
                              std::int64_t offset) {
        if (failReads)
            return platform::ReadResult{0, platform::Failure::Io};
        return file.read(buffer, size, offset);
    };
    show();
    auto* rbFile = child<QRadioButton>("rbFile");
    auto* rbBuffer = child<QRadioButton>("rbBuffer");
    auto* name = child<QLineEdit>("eFileName");
    auto* memo = child<QPlainTextEdit>("Memo");

    struct Case
    {
        const char* what;
        std::function<void()> set;
        QString lastLine;
    };
    const std::vector<Case> cases{
        {"a file",
         [&] {
             rbFile->setChecked(true);
             name->setText(text);
             failReads = false;
         },
         "Найдено символов: 11"},
        {"a missing file", [&] { name->setText(missing); }, "Ошибка !"},
        // A job of the folder's two files, opened and closed in turn.
        {"a folder", [&] { name->setText(folder); }, "Найдено символов: 14"},
        {"a read error",
         [&] {
             name->setText(failing);
             failReads = true;
         },
         "Ошибка !"},
        {"the clipboard",
         [&] {
             rbBuffer->setChecked(true);
             QGuiApplication::clipboard()->setText("ab c");
         },
         "Найдено символов: 3"},
        {"an empty clipboard", [&] { QGuiApplication::clipboard()->clear(); }, "Ошибка !"},
    };
    const auto runs = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const Case& c = cases[static_cast<std::size_t>(i) % cases.size()];
            c.set();
            clickGo();
            ASSERT_EQ(memo->toPlainText().section('\n', -1), c.lastLine) << c.what << " run " << i;
        }
    };
    runs(600);
    const int descriptors = settledDescriptors();
    const long resident = residentKiB();
    runs(10000);
    EXPECT_EQ(settledDescriptors(), descriptors);
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(residentKiB() - resident, 4096) << "resident memory grew by more than 4 MiB";
#else
    // AddressSanitizer keeps freed memory in quarantine, so resident memory says nothing
    // here; its leak check at exit stands in.
    (void)resident;
#endif
}

} // namespace
