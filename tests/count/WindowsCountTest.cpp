// Counts of files that another program has open, which Windows alone tells apart: such a file
// is sized 0 for the bar (see platform::fileSizeOf) and must be counted in full all the same.
#include "FakeWindow.h"
#include "TestSupport.h"
#include "count/CountRun.h"
#include "count/FileChoice.h"

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Compared runs share these separators, so a difference in their memos cannot come from the way
// numbers are written.
const count::Separators kComma{",", " "};

// A handle another program would hold: reading, sharing with readers.
class OtherReader
{
public:
    // Without FILE_SHARE_WRITE, opening the file for writing fails while this handle lives, so a
    // test must write its files first. A missing file is not created; open() then gives false.
    explicit OtherReader(const std::string& name)
        : m_handle(CreateFileW(pathOf(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    // Must run before the TempDir is destroyed: the handle does not share deletion, so the folder
    // could not be removed. Declaring the reader after the folder sees to that.
    ~OtherReader()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    // A copy would close the same handle twice.
    OtherReader(const OtherReader&) = delete;
    OtherReader& operator=(const OtherReader&) = delete;
    bool open() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

// Sets the window to count files instead of the clipboard. One name gives a plain count, and
// several, packed into the one name field, give a job.
FakeWindow fileWindow(const std::vector<std::string>& names)
{
    FakeWindow window;
    window.buffer = false;
    window.file = true;
    window.name = count::fieldOfNames(names);
    return window;
}

// With intervals of zero, no stretch of work is too short for a tick or a progress report, so the
// tests do not hang on the machine's speed. The processor count is set by the caller for the same
// reason.
count::RunIo everyStretch(unsigned processors)
{
    count::RunIo io;
    io.tickInterval = std::chrono::nanoseconds(0);
    io.progressInterval = std::chrono::nanoseconds(0);
    io.processors = processors;
    return io;
}

// Adds whole pieces until size is reached, so the text may run over by less than one piece but
// never cuts a UTF-8 sequence: "abc" with size 4 gives 6 bytes. An empty piece would loop forever
// unless size is 0.
std::string repeated(std::string_view piece, std::size_t size)
{
    std::string text;
    while (text.size() < size)
        text += piece;
    return text;
}

TEST(HeldFiles, AFileAnotherProgramReadsIsCountedInFullWithTheBarAtZero)
{
    TempDir dir;
    // Short, read whole ahead of its turn in a job; longer than a read ahead starts at; longer
    // than a job reads whole ahead.
    const std::string names[] = {
        dir.write("short.txt", "Привет, мир!\r\nВторая строка."),
        dir.write("long.txt", repeated("Строка длинного файла.\r\n", 3u << 20)),
        dir.write("longer.txt", repeated("Ещё длиннее.\n", 9u << 20) + "\x1a tail"),
    };
    const std::string other = dir.write("other.txt", "abc def");
    FakeClipboard clipboard;
    for (const std::string& name : names) {
        for (const unsigned processors : {1u, 4u}) {
            // The free runs come first, while no other handle is open, and give the memos that the
            // held runs must match.
            FakeWindow free = fileWindow({name});
            count::runCount(free, clipboard, kComma, everyStretch(processors));
            FakeWindow freeJob = fileWindow({name, other});
            count::runCount(freeJob, clipboard, kComma, everyStretch(processors));

            const OtherReader reader(name);
            ASSERT_TRUE(reader.open());
            FakeWindow held = fileWindow({name});
            count::runCount(held, clipboard, kComma, everyStretch(processors));
            FakeWindow heldJob = fileWindow({name, other});
            count::runCount(heldJob, clipboard, kComma, everyStretch(processors));

            EXPECT_EQ(held.memo, free.memo) << name << ", " << processors << " processors";
            EXPECT_EQ(heldJob.memo, freeJob.memo) << name << ", " << processors << " processors";
            EXPECT_EQ(held.maxima, (std::vector<std::int64_t>{0}))
                << "the bar has no size to go by";
            // The free bar goes by the size on disk, which for longer.txt includes the end mark
            // and the tail after it.
            EXPECT_EQ(free.maxima, (std::vector<std::int64_t>{static_cast<std::int64_t>(
                                       std::filesystem::file_size(pathOf(name)))}));
        }
    }
}

TEST(HeldFiles, ALongFileAnotherProgramReadsKeepsTheWindowLiveInAJob)
{
    TempDir dir;
    const std::string name = dir.write("long.txt", repeated("Строка длинного файла.\n", 8u << 20));
    const std::string other = dir.write("other.txt", "abc");
    // The reads of the long file in a row, with no round of the window's messages between.
    std::mutex mutex;
    // The read hook raises this count and each round of messages sets it back to 0, while
    // mostInARow keeps the peak. Read, read, messages, read gives 1, 2, 0, 1 and a peak of 2,
    // which passes; a third read before the messages would fail.
    int readsInARow = 0;
    int mostInARow = 0;
    count::RunIo io = everyStretch(1);
    io.read = [&](const platform::File& file, void* buffer, std::size_t size, std::int64_t offset) {
        // Reads of the other file neither add to the row nor break it. The lock ends with this
        // block, so a slow read does not hold up the message hook.
        if (file.name() == name) {
            const std::lock_guard lock(mutex);
            mostInARow = std::max(mostInARow, ++readsInARow);
        }
        return file.read(buffer, size, offset);
    };
    FakeClipboard clipboard;
    // The reference run uses the plain settings, so its reads stay out of the counters.
    FakeWindow free = fileWindow({name, other});
    count::runCount(free, clipboard, kComma, everyStretch(1));
    FakeWindow window = fileWindow({name, other});
    window.onMessages = [&](FakeWindow&) {
        const std::lock_guard lock(mutex);
        readsInARow = 0;
    };
    const OtherReader reader(name);
    ASSERT_TRUE(reader.open());
    count::runCount(window, clipboard, kComma, io);
    EXPECT_EQ(window.memo, free.memo);
    EXPECT_LE(mostInARow, 2) << "the window must handle its messages while a long file is read";
}

} // namespace
