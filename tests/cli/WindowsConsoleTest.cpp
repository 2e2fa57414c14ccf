/*
 * Runs the built program from a real Windows console and reads back the characters that appear on
 * its screen. Console swaps the test process's console for a new one, and runFromConsole() starts
 * the program from there and waits for it to end. The test clears the screen, runs one command
 * line and compares the exit code and the visible lines, in that order for each case. The program
 * gets no output handles, so its text shows up only if it reaches the console by itself.
 */
#include <QDir>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace {

// A console of this test's own, as cmd.exe has one, with the text on its screen read back.
class Console
{
public:
    Console()
    {
        // A process can have only one console, so AllocConsole() fails while an inherited one is
        // attached. CONOUT$ names the new screen directly, even if the test's own output is
        // redirected, and reading cells back needs GENERIC_READ.
        FreeConsole();
        m_made = AllocConsole() != 0;
        if (m_made)
            m_screen =
                CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~Console()
    {
        if (m_screen != INVALID_HANDLE_VALUE)
            CloseHandle(m_screen);
        if (m_made)
            FreeConsole();
    }
    bool ready() const { return m_screen != INVALID_HANDLE_VALUE; }

    void clear()
    {
        // Both steps matter to lines(): blanks remove text a shorter output would leave showing,
        // and the cursor at the top makes the next program write from the first row.
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(m_screen, &info);
        DWORD written = 0;
        FillConsoleOutputCharacterW(m_screen, L' ', info.dwSize.X * info.dwSize.Y, {0, 0},
                                    &written);
        SetConsoleCursorPosition(m_screen, {0, 0});
    }

    // The screen's lines that hold anything, without their trailing blanks.
    QStringList lines() const
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(m_screen, &info);
        QStringList shown;
        std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
        // The cursor's row is included because output without a final newline ends on it. Each
        // entry is one screen row, so a line wider than the buffer comes back in pieces.
        for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
            DWORD read = 0;
            ReadConsoleOutputCharacterW(m_screen, row.data(), info.dwSize.X, {0, y}, &read);
            const QString line =
                QString::fromWCharArray(row.data(), static_cast<int>(read)).trimmed();
            if (!line.isEmpty())
                shown << line;
        }
        return shown;
    }

private:
    bool m_made = false;
    // The same value CreateFileW returns on failure, so ready() covers both a console that was not
    // made and a screen that did not open.
    HANDLE m_screen = INVALID_HANDLE_VALUE;
};

// Starts the program as cmd.exe starts a windowed one: no handles given, so it has no standard
// output of its own. The exit code, or -1 when it did not end.
int runFromConsole(const QString& arguments)
{
    const QString program = QDir::toNativeSeparators(
        QStringLiteral(QUORVIX_PROGRAM_COMMAND).split(QLatin1Char('|')).constFirst());
    // The quotes keep a path with spaces in one piece, since CreateProcessW gets no separate
    // program name and takes it from this line. It may also write into the buffer, hence a
    // modifiable string.
    std::wstring command =
        (QLatin1Char('"') + program + QStringLiteral("\" ") + arguments).toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return -1;
    // Stays -1 after a timeout, as the exit code is fetched only once the process has ended.
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

TEST(WindowsConsole, TheWindowedProgramAnswersInTheConsoleItWasStartedFrom)
{
    Console console;
    ASSERT_TRUE(console.ready()) << "no console could be made: " << GetLastError();
    // A Russian name too, which only the wide command line carries whole.
    const std::wstring file =
        QDir::toNativeSeparators(QDir::tempPath() + QStringLiteral("/quorvix-счёт.txt"))
            .toStdWString();
    {
        // Opened without sharing, so the handle must be closed before the program can read the
        // file.
        HANDLE out =
            CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(out, INVALID_HANDLE_VALUE);
        const char text[] = "Привет мир\r\n";
        DWORD written = 0;
        // One byte less than the array, to keep the terminating null out of the file.
        WriteFile(out, text, sizeof text - 1, &written, nullptr);
        CloseHandle(out);
    }
    const QString name = QString::fromStdWString(file);
    // The last case counts 6 + 3 = 9 letters, without the space or the line end; at 3 for each
    // block of 1 that makes 27. The name is quoted because the temporary folder's path may contain
    // spaces.
    const struct
    {
        QString arguments;
        int exitCode;
        QStringList shown;
    } cases[] = {
        {QStringLiteral("--version"), 0, {QStringLiteral("quorvix " QUORVIX_VERSION)}},
        {QStringLiteral("--frobnicate"),
         2,
         {QStringLiteral("quorvix: unknown option '--frobnicate'"),
          QStringLiteral("Try 'quorvix --help' for more information.")}},
        // Russian letters reach the screen as characters, not as their UTF-8 bytes.
        {QStringLiteral("--count --price=3 --per=1 \"") + name + QLatin1Char('"'),
         0,
         {QStringLiteral("Файл: ") + name, QStringLiteral("Найдено символов: 9"),
          QStringLiteral("Стоимость одного символа: 3"), QStringLiteral("-----"),
          QStringLiteral("Итого: 27р")}},
    };
    for (const auto& c : cases) {
        console.clear();
        EXPECT_EQ(runFromConsole(c.arguments), c.exitCode) << c.arguments.toStdString();
        EXPECT_EQ(console.lines(), c.shown) << c.arguments.toStdString();
    }
    DeleteFileW(file.c_str());
}

} // namespace
