// What the Windows side of the platform does where Windows differs from POSIX: sharing, UTF-16
// names, raw bytes, 64-bit sizes and offsets, GetLastError's codes, the C runtime's locale.
#include "count/TestSupport.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Locale.h"
#include "platform/Module.h"
#include "platform/windows/Errors.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using platform::Failure;

// A handle of another program's kind, opened by the name's UTF-16 form.
class OtherHandle
{
public:
    // OPEN_EXISTING keeps a missing file from being created. A refused open does not throw: it
    // leaves INVALID_HANDLE_VALUE for open() to report, since some tests expect the refusal.
    OtherHandle(const std::string& name, DWORD access, DWORD sharing)
        : m_handle(CreateFileW(pathOf(name).c_str(), access, sharing, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~OtherHandle()
    {
        // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so a null check would
        // not do here.
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    // A copy would close the same handle twice.
    OtherHandle(const OtherHandle&) = delete;
    OtherHandle& operator=(const OtherHandle&) = delete;
    bool open() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE handle() const { return m_handle; }

private:
    HANDLE m_handle;
};

// Gives the failure File::open() throws, or nullopt when the file opens. The opened File is a
// temporary that dies with its statement, so no handle from here disturbs a later open.
std::optional<Failure> failureOfOpening(const std::string& name)
{
    try {
        platform::File::open(name);
        return std::nullopt;
    } catch (const platform::SystemError& e) {
        return e.failure();
    }
}

// Windows checks sharing both ways: the new open's access against what the earlier handle shares,
// and the earlier handle's access against what the new open shares. The second case shares
// everything and must still fail, so there the refusal comes from File::open() not sharing
// writing. In the last case it comes from the other handle, which shares nothing.
TEST(WindowsFile, AFileSomeoneHasOpenForWritingFailsTheOpenButOneOpenForReadingOpens)
{
    TempDir dir;
    const std::string name = dir.write("held.txt", "text");
    const struct
    {
        const char* what;
        DWORD access;
        DWORD sharing;
        std::optional<Failure> failure;
    } cases[] = {
        {"written, shared for reading", GENERIC_WRITE, FILE_SHARE_READ, Failure::NoAccess},
        {"written, shared for anything", GENERIC_WRITE,
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, Failure::NoAccess},
        {"read, shared for reading", GENERIC_READ, FILE_SHARE_READ, std::nullopt},
        {"read, shared with no one", GENERIC_READ, 0, Failure::NoAccess},
    };
    for (const auto& c : cases) {
        // Closed at the end of each pass, so a case never meets the handle of the one before.
        const OtherHandle other(name, c.access, c.sharing);
        ASSERT_TRUE(other.open()) << c.what;
        EXPECT_EQ(failureOfOpening(name), c.failure) << c.what;
    }
    EXPECT_EQ(failureOfOpening(name), std::nullopt) << "once the others are closed";
}

// Unlike File::open(), the size gives way even to a plain reader, and the answer is then 0 rather
// than an exception. Three of the handles share everything, so the 0 cannot come from their
// sharing: it comes from what fileSizeOf() itself asks for.
TEST(WindowsFile, AFileIsSizedOnlyWhileNoOtherHandleHasItOpen)
{
    TempDir dir;
    const std::string name = dir.write("sized.txt", "twelve bytes");
    const struct
    {
        const char* what;
        DWORD access;
        DWORD sharing;
    } cases[] = {
        {"read, shared for reading", GENERIC_READ, FILE_SHARE_READ},
        {"read, shared for anything", GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
        {"written, shared for anything", GENERIC_WRITE,
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
        {"open to be deleted, shared for anything", DELETE,
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
    };
    EXPECT_EQ(platform::fileSizeOf(name), 12);
    for (const auto& c : cases) {
        const OtherHandle other(name, c.access, c.sharing);
        ASSERT_TRUE(other.open()) << c.what;
        EXPECT_EQ(platform::fileSizeOf(name), 0) << c.what;
        EXPECT_EQ(platform::statusOf(name)->size, 12) << "the status opens nothing: " << c.what;
    }
    {
        // The scope closes this File before the size is asked for again below.
        const platform::File own = platform::File::open(name);
        EXPECT_EQ(platform::fileSizeOf(name), 0) << "this program's own handle counts too";
    }
    EXPECT_EQ(platform::fileSizeOf(name), 12) << "once every other handle is closed";
    // Sharing nothing while asking to write, this open succeeds only if no reading or writing
    // handle is left on the file, so one leaked by fileSizeOf() would show here.
    const OtherHandle afterwards(name, GENERIC_WRITE, 0);
    EXPECT_TRUE(afterwards.open()) << "the size's own handle is closed";
    std::filesystem::create_directory(pathOf(dir.path("folder")));
    // A missing file, a folder, an empty name, a name that is not UTF-8 and one with a NUL inside
    // all give 0 without throwing, so a caller cannot tell from the 0 alone which of these it met.
    for (const std::string& none : {dir.path("missing.txt"), dir.path("folder"), std::string(),
                                    dir.path("\xFF.txt"), name + std::string(1, '\0')})
        EXPECT_EQ(platform::fileSizeOf(none), 0) << testing::PrintToString(none);
}

TEST(WindowsFile, AnOpenFileCannotBeWrittenByAnotherHandleWhileItIsRead)
{
    TempDir dir;
    const std::string name = dir.write("read.txt", "text");
    platform::File file = platform::File::open(name);
    // This handle shares both reading and writing, so its own sharing is no obstacle to the open
    // File; the refusal comes from the File not letting others write.
    const OtherHandle writer(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_FALSE(writer.open());
    // Asked before the next CreateFileW, which may replace the thread's last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // It has to share reading, because the File already holds the name open for reading.
    const OtherHandle reader(name, GENERIC_READ, FILE_SHARE_READ);
    EXPECT_TRUE(reader.open()) << "other readers are welcome";
}

TEST(WindowsFile, NamesWithCyrillicAndOtherLettersOpenAreSizedAndListed)
{
    TempDir dir;
    const std::string names[] = {"Привет.txt", "Отчёт за год.txt", "日本語.txt", "ÆØÅ €.txt"};
    // Each file holds its own name, so a name that led to the wrong file would show in the bytes
    // read. The size expected is the name's count of UTF-8 bytes, not of letters: "日本語.txt" takes
    // 9 + 4 = 13.
    for (const std::string& name : names)
        dir.write(name, name);
    for (const std::string& name : names) {
        platform::File file = platform::File::open(dir.path(name));
        std::string bytes(64, '\0');
        const platform::ReadResult r = file.read(bytes.data(), bytes.size(), 0);
        ASSERT_FALSE(r.failure) << name;
        EXPECT_EQ(bytes.substr(0, r.bytes), name);
        ASSERT_TRUE(platform::statusOf(dir.path(name))) << name;
        EXPECT_EQ(platform::statusOf(dir.path(name))->size, static_cast<std::int64_t>(name.size()));
    }
    const platform::FolderListing listing = platform::listFolder(dir.path(""), {});
    EXPECT_FALSE(listing.failure);
    std::vector<std::string> listed;
    for (const platform::FolderEntry& entry : listing.entries)
        listed.push_back(entry.name);
    // Both lists are sorted the same way, so the test does not depend on the order the folder is
    // listed in.
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected(std::begin(names), std::end(names));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

// The C runtime's text mode would turn each "\r\n" into "\n" and take Ctrl-Z (0x1A) for the end of
// the file, so the first read would stop after "ab\ncd".
TEST(WindowsFile, CarriageReturnsAndCtrlZAreReadAsTheyAreInTheFile)
{
    TempDir dir;
    // The literal is split after \x1A because "ef" would otherwise be read as more hex digits of
    // the escape. The length is given as 7 bytes from each half.
    const std::string bytes("ab\r\ncd\x1A"
                            "ef\r\n\x1A\n\r",
                            14);
    const std::string name = dir.write("raw.txt", bytes);
    platform::File file = platform::File::open(name);
    std::string read(32, '\0');
    // Offset -1 reads on from where the last such read stopped; the read at 0 further down gets
    // the whole file again even after the end was reached.
    const platform::ReadResult inOrder = file.read(read.data(), read.size(), -1);
    ASSERT_FALSE(inOrder.failure);
    EXPECT_EQ(read.substr(0, inOrder.bytes), bytes);
    EXPECT_EQ(file.read(read.data(), read.size(), -1).bytes, 0u) << "then the end";
    const platform::ReadResult whole = file.read(read.data(), read.size(), 0);
    ASSERT_FALSE(whole.failure);
    EXPECT_EQ(read.substr(0, whole.bytes), bytes);
}

TEST(WindowsFile, AFileBeyondFourGibibytesIsSizedAndReadAtItsOffsets)
{
    TempDir dir;
    const std::string name = dir.path("huge.bin");
    // Past 2^32, so an offset or a size kept in 32 bits reads the wrong place.
    const std::int64_t at = (std::int64_t{5} << 30) + 7;
    ASSERT_TRUE(makeSizedFile(name, at + 2));
    {
        // The scope closes the writer before File::open(), which fails while someone has the file
        // open for writing.
        const OtherHandle writer(name, GENERIC_WRITE, 0);
        ASSERT_TRUE(writer.open());
        // The handle is an ordinary synchronous one; for it the OVERLAPPED only says where to
        // write. The offset 5368709127 is split into a high half of 1 and a low half of
        // 1073741831.
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(writer.handle(), "Zz", 2, &written, &where));
    }
    ASSERT_TRUE(platform::statusOf(name));
    EXPECT_EQ(platform::statusOf(name)->size, at + 2);
    platform::File file = platform::File::open(name);
    EXPECT_EQ(file.size(), at + 2);
    char bytes[4] = {};
    // Four bytes are asked for from one before the mark, but the file ends at at + 2, so three
    // come: a zero, "Z" and "z".
    const platform::ReadResult tail = file.read(bytes, sizeof bytes, at - 1);
    ASSERT_FALSE(tail.failure);
    EXPECT_EQ(std::string(bytes, tail.bytes), std::string("\0Zz", 3));
    // This is offset 1073741831, where a read that lost the high half would land. It holds zeros,
    // so such a read could not have passed the check above.
    const platform::ReadResult low = file.read(bytes, sizeof bytes, at & 0xFFFFFFFF);
    ASSERT_FALSE(low.failure);
    EXPECT_EQ(std::string(bytes, low.bytes), std::string(4, '\0')) << "not the low 32 bits' place";
    EXPECT_EQ(file.read(bytes, sizeof bytes, at + 2).bytes, 0u);
}

// A nullopt kind in the table below means standardInput() has to throw NotSupported.
TEST(WindowsFile, StandardInputIsAPipeAFileOrNone)
{
    TempDir dir;
    int fds[2];
    ASSERT_EQ(makePipe(fds), 0);
    // The bytes wait in the pipe and the writing end is closed before anything reads, so the reads
    // below meet first the data and then the end.
    ASSERT_EQ(::write(fds[1], "piped", 5), 5);
    ::close(fds[1]);
    {
        StdinReplacement replacement(fds[0]);
        platform::File in = platform::File::standardInput();
        EXPECT_EQ(in.kind(), platform::FileKind::Pipe);
        EXPECT_TRUE(in.waitForData(1000));
        char bytes[8];
        const platform::ReadResult r = in.read(bytes, sizeof bytes, -1);
        EXPECT_EQ(std::string(bytes, r.bytes), "piped");
        EXPECT_EQ(in.read(bytes, sizeof bytes, -1).bytes, 0u) << "the writer closed: the end";
        // A true answer means that a read would not have to wait, not that there are bytes to get.
        EXPECT_TRUE(in.waitForData(1000)) << "an ended pipe has its end to read";
    }
    ::close(fds[0]);
    const int file = ::_open(dir.write("in.txt", "abc").c_str(), _O_RDONLY | _O_BINARY);
    const int none = ::_open(kNullDevice, _O_RDONLY);
    const struct
    {
        const char* what;
        int fd;
        std::optional<platform::FileKind> kind;
    } cases[] = {
        {"a file", file, platform::FileKind::Regular},
        {"the NUL device", none, std::nullopt},
        {"closed", -1, std::nullopt},
    };
    for (const auto& c : cases) {
        StdinReplacement replacement(c.fd);
        // Neither way out lets a wrong result pass: a kind that is returned never equals nullopt,
        // and a throw in the case that has a kind fails in the handler.
        try {
            EXPECT_EQ(platform::File::standardInput().kind(), c.kind) << c.what;
        } catch (const platform::SystemError& e) {
            EXPECT_EQ(c.kind, std::nullopt) << c.what;
            EXPECT_EQ(e.failure(), Failure::NotSupported) << c.what;
        }
    }
    ::close(file);
    ::close(none);
}

// Codes that say the file is held by someone else count as NoAccess, and an unreachable network
// path as NotFound. Codes with no closer meaning here, such as a full disk, come out as Io.
TEST(WindowsFailures, EachSystemErrorCodeIsOneOfTheProgramsFailures)
{
    const struct
    {
        DWORD error;
        Failure failure;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, Failure::NotFound},
        {ERROR_PATH_NOT_FOUND, Failure::NotFound},
        {ERROR_BAD_NETPATH, Failure::NotFound},
        {ERROR_ACCESS_DENIED, Failure::NoAccess},
        {ERROR_SHARING_VIOLATION, Failure::NoAccess},
        {ERROR_LOCK_VIOLATION, Failure::NoAccess},
        {ERROR_CANT_RESOLVE_FILENAME, Failure::LinkLoop},
        {ERROR_INVALID_NAME, Failure::BadName},
        {ERROR_FILENAME_EXCED_RANGE, Failure::BadName},
        {ERROR_NOT_SUPPORTED, Failure::NotSupported},
        {ERROR_BROKEN_PIPE, Failure::WriterGone},
        {ERROR_BAD_EXE_FORMAT, Failure::BadModule},
        {ERROR_MOD_NOT_FOUND, Failure::BadModule},
        {ERROR_CRC, Failure::Io},
        {ERROR_DISK_FULL, Failure::Io},
        {ERROR_INVALID_HANDLE, Failure::Io},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::windows::failureOf(c.error), c.failure) << c.error;
    const platform::SystemError e = platform::windows::errorOf("x.txt", ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(e.failure(), Failure::NotFound);
    // Longer than the name and its separator, so some text of the system's follows them. The words
    // themselves depend on the system's language and are not compared.
    EXPECT_GT(std::strlen(e.what()), std::strlen("x.txt: ")) << "with the system's words";
}

// For a folder CreateFileW normally gives only ERROR_ACCESS_DENIED, which by the table of codes
// would be NoAccess, so IsFolder takes more than translating the code. The last name is a real
// file's with a NUL added: cut at the NUL it would open, and it must be refused instead.
TEST(WindowsFile, OpeningSaysWhyItCannot)
{
    TempDir dir;
    const std::string file = dir.write("real.txt", "x");
    const struct
    {
        std::string name;
        Failure failure;
    } cases[] = {
        {dir.path("missing.txt"), Failure::NotFound},
        {dir.path("nowhere/real.txt"), Failure::NotFound},
        {dir.path(""), Failure::IsFolder},
        {dir.path("sub"), Failure::IsFolder},
        {dir.path("\xFF\xFE.txt"), Failure::BadName},
        {file + std::string(1, '\0'), Failure::BadName},
    };
    // The table above holds only names, so the folder need not exist until the loop opens it.
    std::filesystem::create_directory(pathOf(dir.path("sub")));
    for (const auto& c : cases)
        EXPECT_EQ(failureOfOpening(c.name), c.failure) << testing::PrintToString(c.name);
}

TEST(WindowsFolder, HiddenEntriesAreThoseWithALeadingDotOrTheHiddenAttribute)
{
    TempDir dir;
    dir.write("shown.txt", "s");
    dir.write(".dotted.txt", "d");
    const std::string hidden = dir.write("hidden.txt", "h");
    ASSERT_TRUE(SetFileAttributesW(pathOf(hidden).c_str(), FILE_ATTRIBUTE_HIDDEN));
    std::filesystem::create_directory(pathOf(dir.path("folder")));
    const platform::FolderListing listing = platform::listFolder(dir.path(""), {});
    ASSERT_FALSE(listing.failure);
    std::vector<std::string> listed;
    // The slash puts the entry's kind into the comparison along with its name.
    for (const platform::FolderEntry& entry : listing.entries)
        listed.push_back(entry.name + (entry.kind == platform::FileKind::Folder ? "/" : ""));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"folder/", "shown.txt"}));
    EXPECT_EQ(platform::listFolder(dir.path("missing"), {}).failure, Failure::NotFound);
}

// A path is absolute only with both a drive or server and a root: "\q\readers.dll" still depends
// on the current drive, and "C:readers.dll" on that drive's current folder. The folder is what
// stands before the last separator of either kind, and is empty when there is none.
TEST(WindowsPaths, AbsoluteAreTheDrivesAndTheNetworksPaths)
{
    const struct
    {
        const char* path;
        bool absolute;
        const char* folder;
    } cases[] = {
        {"C:\\Program Files\\Quorvix\\readers.dll", true, "C:\\Program Files\\Quorvix"},
        {"c:/q/readers.dll", true, "c:/q"},
        {"\\\\server\\share\\readers.dll", true, "\\\\server\\share"},
        {"\\q\\readers.dll", false, "\\q"},
        {"C:readers.dll", false, ""},
        {"readers.dll", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::isAbsolutePath(c.path), c.absolute) << c.path;
        EXPECT_EQ(platform::folderOf(c.path), c.folder) << c.path;
    }
}

// A function the module lacks is a null pointer, not an exception. The bare "kernel32.dll" must
// fail although every Windows process has that module loaded, so load() may not fall back on the
// system's search by name.
TEST(WindowsModule, ALoadedDllGivesItsFunctionsAndABadOneSaysWhy)
{
    TempDir dir;
    const platform::Module kernel = platform::Module::load("C:\\windows\\system32\\kernel32.dll");
    EXPECT_NE(kernel.symbol("GetTickCount"), nullptr);
    EXPECT_EQ(kernel.symbol("NoSuchFunction"), nullptr);
    const struct
    {
        std::string path;
        Failure failure;
    } cases[] = {
        {dir.path("missing.dll"), Failure::NotFound},
        {dir.write("text.dll", "not a module"), Failure::BadModule},
        {"kernel32.dll", Failure::NotFound},
    };
    for (const auto& c : cases) {
        try {
            platform::Module::load(c.path);
            ADD_FAILURE() << "loaded " << c.path;
        } catch (const platform::SystemError& e) {
            EXPECT_EQ(e.failure(), c.failure) << c.path;
        }
    }
}

// The C runtime's own locale, as the program sets it from the user's regional settings.
class RussianRuntimeLocale : public testing::Test
{
protected:
    void SetUp() override
    {
        // Copied into a string, because the text setlocale() points to may be overwritten by the
        // next call. It is saved before the skip, as TearDown() runs for a skipped test too.
        m_saved = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, "Russian_Russia.1251"))
            GTEST_SKIP() << "the C runtime has no Russian locale";
    }
    void TearDown() override { std::setlocale(LC_ALL, m_saved.c_str()); }

private:
    std::string m_saved;
};

// With a comma as the decimal point, strtold() would stop at the "." and read "0.1" as 0. The
// value 1e-4940 is far below the smallest double, so going through a double would make it 0 as
// well.
TEST_F(RussianRuntimeLocale, NumbersAreReadInTheCFormToTheirFullEightyBits)
{
    // Without the comma in force the comparisons below would prove nothing about the locale.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    const struct
    {
        const char* text;
        long double value;
    } cases[] = {
        {"0.1", 0.1L},
        {"-12.5e3", -12500.0L},
        {"1.000000000000000000001", 1.000000000000000000001L},
        {"1e-4940", 1e-4940L},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::readCLocaleLongDouble(c.text), c.value) << c.text;
    EXPECT_STREQ(std::localeconv()->decimal_point, ",") << "the process's locale is left alone";
}

TEST_F(RussianRuntimeLocale, TheLocalesTextComesAsUtf8)
{
    // Five bytes of the locale's code page, one a letter, become ten bytes of UTF-8.
    EXPECT_EQ(platform::localeTextToUtf8("\xD0\xF3\xE1\xEB\xFC"), "Рубль");
    EXPECT_EQ(platform::localeTextToUtf8(","), ",");
    EXPECT_EQ(platform::localeTextToUtf8(""), "");
}

} // namespace
