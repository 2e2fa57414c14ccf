// Measures count runs of the real window against the raw read speed of this machine, side by
// side in one process, and prints one "name: value unit" line per figure.
#include "count/CountRun.h"
#include "count/Kernel.h"
#include "count/TextSources.h"
#include "support/ClipboardToAnsi.h"
#include "support/KernelReferences.h"
#include "ui/CurrencyEdit.h"
#include "ui/RegionalSettings.h"
#include "ui/SpinEdit.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Sizes
{
    std::uint64_t ascii = 1ull << 30;
    std::uint64_t cp1251 = 1ull << 30;
    std::uint64_t utf8 = 512ull << 20;
    std::uint64_t clipboardChars = 64ull << 20;
    std::uint64_t naive = 4ull << 20;
    // Read from the disk each time: large enough that the disk, not the start of cat, is timed.
    std::uint64_t cold = 256ull << 20;
    // What a user clicks for: a page or two of text, from a file or the clipboard.
    std::uint64_t clickFileBytes = 100ull << 10;
    std::uint64_t clickClipboardChars = 100ull << 10;
    int repetitions = 5;
    // Start-up times and clicks spread widely on a shared machine; an odd count has a true
    // median.
    int starts = 21;
    int clicks = 31;
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The medians of a reference and a run timed in turn, so whatever else the machine does
// meanwhile (another process, what the caches hold) falls on both alike.
struct Alternated
{
    double reference;
    double run;
};

template <class Reference, class Run>
Alternated alternate(int repetitions, Reference reference, Run run)
{
    std::vector<double> references, runs;
    for (int r = 0; r < repetitions; ++r) {
        references.push_back(reference());
        runs.push_back(run());
    }
    return {median(references), median(runs)};
}

void figure(const char* name, double value, const char* unit = "")
{
    std::printf("%s: %.3f%s%s\n", name, value, *unit ? " " : "", unit);
    std::fflush(stdout);
}

const char16_t kRussianLine[] =
    u"Съешь же ещё этих мягких французских булок, да выпей чаю. 0123456789\r\n";
const char kAsciiLine[] = "The quick brown fox jumps over the lazy dog, 0123456789 times.\r\n";

std::string utf8Of(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

// A block of whole lines, about 1 MiB, repeated to the size asked for (cut at the end).
std::string blockOf(const std::string& line)
{
    std::string block;
    while (block.size() < (1u << 20))
        block += line;
    return block;
}

std::int64_t expectedCount(const std::string& bytes, bool utf8)
{
    const count::ByteTally t = count::tallyBytesReference(
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return static_cast<std::int64_t>(bytes.size() - t.breaks - t.space -
                                     (utf8 ? t.continuation : 0));
}

// A clipboard text of exactly chars UTF-16 units: Russian lines, the last one cut and padded.
QString clipboardTextOf(std::uint64_t chars)
{
    QString text;
    text.reserve(static_cast<qsizetype>(chars));
    const QString line = QString::fromUtf16(kRussianLine);
    while (static_cast<std::uint64_t>(text.size()) + line.size() <= chars)
        text += line;
    text += QString(static_cast<qsizetype>(chars) - text.size(), 'x');
    return text;
}

// The count a run must report for a clipboard text (spaces skipped).
std::int64_t expectedClipboardCount(const QString& text)
{
    const std::u16string units(reinterpret_cast<const char16_t*>(text.utf16()),
                               static_cast<std::size_t>(text.size()));
    return expectedCount(count::clipboardToAnsi(units), false);
}

// Writes the file and returns the count a run must report for it (spaces skipped).
std::int64_t writeText(const std::string& path, const std::string& block, std::uint64_t size,
                       bool utf8)
{
    std::ofstream out(path, std::ios::binary);
    std::int64_t count = 0;
    std::uint64_t written = 0;
    while (written < size) {
        std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - written));
        // Never cut a UTF-8 sequence, or the file would count as bytes.
        while (utf8 && n < block.size() && (static_cast<unsigned char>(block[n]) & 0xC0) == 0x80)
            --n;
        out.write(block.data(), static_cast<std::streamsize>(n));
        count += n == block.size() ? expectedCount(block, utf8)
                                   : expectedCount(block.substr(0, n), utf8);
        written += n;
        if (n == 0)
            break;
    }
    return count;
}

// The limit: what the kernel can hand over, read into one 64 KiB buffer and left alone.
double rawRead(const std::string& path)
{
    // Page-aligned, as the run's own buffer is, so neither side pays for split cache lines.
    alignas(4096) static char buffer[count::TextFileReader::kChunkSize];
    const Clock::time_point start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
    return seconds(Clock::now() - start);
}

// Reads every cache line of a text in memory once and does nothing with it.
double memoryRead(const QString& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.utf16());
    const std::size_t size = static_cast<std::size_t>(text.size()) * sizeof(char16_t);
    const Clock::time_point start = Clock::now();
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i + 8 <= size; i += 64) {
        std::uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        sum += word;
    }
    const double elapsed = seconds(Clock::now() - start);
    if (sum == 42)
        std::printf("unlikely sum\n"); // keeps the loads
    return elapsed;
}

// How many pages of an open file the page cache holds, as mincore sees them through a mapping
// (which itself brings nothing in).
std::size_t residentPages(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw std::runtime_error("cannot stat a file to evict");
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    if (size == 0)
        return 0;
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        throw std::runtime_error("cannot map a file to evict");
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((size + page - 1) / page);
    const int status = ::mincore(map, size, pages.data());
    ::munmap(map, size);
    if (status != 0)
        throw std::runtime_error("mincore failed on a file to evict");
    return static_cast<std::size_t>(
        std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
}

// Drops a file's pages from the page cache, so the next read comes from the disk. Returns how
// many pages stayed resident: 0 when the eviction worked.
std::size_t evictFromPageCache(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    std::size_t resident = 0;
    // Dirty pages cannot be dropped until written, and a page still on a processor's list of
    // pages about to join the cache's lists can be passed over once: a few tries.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        resident = residentPages(fd);
        if (resident == 0)
            break;
    }
    ::close(fd);
    return resident;
}

// Writes a file's dirty pages to the disk and waits for them.
void writeOut(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    ::fdatasync(fd);
    ::close(fd);
}

// The type and device of the file system a path is on, from the mount table: the mount whose
// point is the longest prefix of the path.
std::string fileSystemOf(const std::filesystem::path& path)
{
    const std::string where = std::filesystem::canonical(path).string();
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, type, rest, found = "unknown";
    std::size_t longest = 0;
    while (mounts >> device >> point >> type && std::getline(mounts, rest)) {
        const bool contains =
            where.rfind(point, 0) == 0 &&
            (point == "/" || where.size() == point.size() || where[point.size()] == '/');
        if (contains && point.size() >= longest) {
            longest = point.size();
            found = type + " (" + device + " on " + point + ")";
        }
    }
    return found;
}

// How many times the calling thread has been taken off its processor against its will: by
// another thread or process that wanted it.
long involuntarySwitches()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
}

class Bench
{
public:
    explicit Bench(TForm1& form) : m_form(form)
    {
        m_gapTimer.setInterval(0);
        QObject::connect(&m_gapTimer, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            noteGap(seconds(now - m_lastMessage), m_messageRounds++ == 0 ? "first" : "middle");
            m_lastMessage = now;
        });
        // The report's changes mark where a clipboard run is measured from and to.
        QObject::connect(form.Memo, &QPlainTextEdit::textChanged, [this] {
            const Clock::time_point now = Clock::now();
            m_lastReportChange = now;
            const QTextDocument* report = m_form.Memo->document();
            if (report->blockCount() == 1 &&
                report->firstBlock().text() == QString::fromUtf8(count::lines::kClipboard))
                m_clipboardLineAt = now;
        });
    }

    // One run of the window over its current source; checks the count it reports.
    double run(std::int64_t expected)
    {
        m_messageRounds = 0;
        m_maxGapInThisRun = false;
        const long switches = involuntarySwitches();
        m_lastMessage = Clock::now();
        m_gapTimer.start();
        const Clock::time_point start = Clock::now();
        m_form.bbGoClick();
        const double elapsed = seconds(Clock::now() - start);
        noteGap(seconds(Clock::now() - m_lastMessage), "last");
        m_gapTimer.stop();
        if (m_maxGapInThisRun)
            m_maxGapRunSwitches = involuntarySwitches() - switches;
        const QString report = m_form.Memo->toPlainText();
        const QString wanted = QStringLiteral("Найдено символов: %1").arg(expected);
        if (!report.contains(wanted))
            throw std::runtime_error("wrong report: " + report.toStdString() + " (wanted " +
                                     wanted.toStdString() + ")");
        return elapsed;
    }

    // A clipboard run as its figure is defined: from the has-text test, which comes right
    // after the report's first line, to the last report line. Also gives the whole click,
    // which adds emptying the report before and resetting the progress bar after.
    std::pair<double, double> runClipboard(std::int64_t expected)
    {
        m_clipboardLineAt = {};
        const double click = run(expected);
        if (m_clipboardLineAt == Clock::time_point{})
            throw std::runtime_error("the run did not report the clipboard");
        return {seconds(m_lastReportChange - m_clipboardLineAt), click};
    }

    double runFile(const std::string& path, std::int64_t expected)
    {
        m_form.rbFile->setChecked(true);
        m_form.eFileName->setText(QString::fromStdString(path));
        return run(expected);
    }

    // The design a run replaces: one character at a time, the progress bar moved and the
    // window's messages handled after each.
    double naive(const std::string& path, std::uint64_t bytes)
    {
        std::vector<unsigned char> buffer(128);
        const Clock::time_point start = Clock::now();
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        m_form.ProgressBar->setMaximum(static_cast<int>(bytes));
        std::uint64_t position = 0;
        std::int64_t count = 0;
        while (position < bytes) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n && position < bytes; ++i) {
                const unsigned char c = buffer[static_cast<std::size_t>(i)];
                count += c != '\n' && c != '\r' && !(c == ' ' && m_form.cbPassSpace->isChecked());
                m_form.ProgressBar->setValue(static_cast<int>(++position));
                QCoreApplication::processEvents();
            }
        }
        ::close(fd);
        m_form.ProgressBar->setValue(0);
        if (count <= 0)
            throw std::runtime_error("naive loop counted nothing");
        return seconds(Clock::now() - start);
    }

    // What a user waits for: from a real mouse click on the count button, found by its name
    // as a user finds it by its caption, to the last line of the report; and to the end of the
    // click, which adds resetting the progress bar (a synchronous repaint). The source is
    // chosen with its own button first, on the first page, and the window left to settle, as
    // it would have while the user moved the mouse. Checks the count and the price of each
    // click.
    std::pair<double, double> clickToReport(const char* sourceButton, const QString& fileName,
                                            std::int64_t expected, const QString& totalLine)
    {
        m_form.findChild<QTabWidget*>(QStringLiteral("PageControl"))->setCurrentIndex(0);
        QTest::mouseClick(m_form.findChild<QRadioButton*>(QString::fromLatin1(sourceButton)),
                          Qt::LeftButton);
        if (!fileName.isEmpty())
            m_form.findChild<QLineEdit*>(QStringLiteral("eFileName"))->setText(fileName);
        QCoreApplication::processEvents();
        auto* go = m_form.findChild<QPushButton*>(QStringLiteral("bbGo"));
        const Clock::time_point start = Clock::now();
        QTest::mouseClick(go, Qt::LeftButton);
        const double whole = seconds(Clock::now() - start);
        if (m_lastReportChange < start)
            throw std::runtime_error("a click on the count button wrote no report");
        const QStringList report = m_form.Memo->toPlainText().split('\n');
        const QString found = QStringLiteral("Найдено символов: %1").arg(expected);
        if (!report.contains(found) || report.last() != totalLine)
            throw std::runtime_error(
                "wrong report after a click: " + report.join(" | ").toStdString() + " (wanted " +
                found.toStdString() + " and " + totalLine.toStdString() + ")");
        return {seconds(m_lastReportChange - start), whole};
    }

    // Starts a phase of the benchmark, whose own largest gap endPhaseMs gives. Runs under
    // conditions made on purpose (busy processes, a file read from the disk) are left out of
    // the largest gap overall, which is the window as a user has it on an idle machine.
    void beginPhase(std::string name, bool overall = true)
    {
        m_phase = std::move(name);
        m_phaseCountsOverall = overall;
        m_periodGap = 0;
    }
    double endPhaseMs() { return std::exchange(m_periodGap, 0.0) * 1000; }

    double maxGapMs() const { return m_maxGap * 1000; }
    // Where the largest gap overall was: its phase, which gap of its run, and whether the
    // window's thread lost its processor to another during that run (a busy machine).
    std::string maxGapOrigin() const
    {
        return m_maxGapPhase + ", " + m_maxGapWhere + " gap of a run in which the window's " +
               "thread was preempted " + std::to_string(m_maxGapRunSwitches) + " times";
    }

private:
    // The first gap of a run includes its start (the source opened, helpers started), the last
    // its end (the report written); the middle ones are counting alone.
    void noteGap(double gap, const char* where)
    {
        if (m_phaseCountsOverall && gap > m_maxGap) {
            m_maxGap = gap;
            m_maxGapPhase = m_phase;
            m_maxGapWhere = where;
            m_maxGapInThisRun = true;
        }
        m_periodGap = std::max(m_periodGap, gap);
    }

    TForm1& m_form;
    QTimer m_gapTimer;
    Clock::time_point m_lastMessage;
    Clock::time_point m_lastReportChange;
    Clock::time_point m_clipboardLineAt;
    int m_messageRounds = 0;
    std::string m_phase = "start";
    bool m_phaseCountsOverall = true;
    double m_maxGap = 0;
    std::string m_maxGapPhase = "none";
    const char* m_maxGapWhere = "no";
    bool m_maxGapInThisRun = false;
    long m_maxGapRunSwitches = 0;
    double m_periodGap = 0;
};

long peakRssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Wall time of a command from its start to its exit; its standard output goes to output when
// one is named.
double timeCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const char* output = nullptr)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment(env);
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    std::vector<char*> envp;
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (output)
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t pid;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double elapsed = seconds(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed");
    return elapsed;
}

double shell(const std::string& command)
{
    return timeCommand({"/bin/sh", "-c", command}, {});
}

// Busy processes, as a browser or a build would be: `yes` into /dev/null, at normal priority or
// niced; stopped when this goes.
class BusyLoad
{
public:
    BusyLoad(int processes, bool niced)
    {
        const std::string command =
            std::string(niced ? "exec nice -n 19 yes" : "exec yes") + " > /dev/null";
        for (int i = 0; i < processes; ++i) {
            const char* args[] = {"/bin/sh", "-c", command.c_str(), nullptr};
            pid_t pid;
            if (::posix_spawn(&pid, args[0], nullptr, nullptr, const_cast<char**>(args), environ) !=
                0)
                throw std::runtime_error("cannot start a busy process");
            m_pids.push_back(pid);
        }
        // Until they really run.
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(200);
        while (Clock::now() < until)
            QCoreApplication::processEvents();
    }
    ~BusyLoad()
    {
        for (const pid_t pid : m_pids)
            ::kill(pid, SIGTERM);
        for (const pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

private:
    std::vector<pid_t> m_pids;
};

struct Input
{
    const char* name;
    std::string path;
    std::int64_t expected;
};

} // namespace

int main(int argc, char** argv)
{
    Sizes sizes;
    // --tiny: inputs of a few MiB, so a test can run the whole benchmark. --only NAME: the
    // runs over one input (ascii, cp1251, utf8, clipboard), the clicks (click) or the file read
    // from the disk (cold), and nothing else, for profiling.
    std::string only;
    std::string target;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tiny") {
            sizes.ascii = sizes.cp1251 = sizes.utf8 = sizes.clipboardChars = sizes.cold = 1u << 20;
            sizes.naive = 64u << 10;
            sizes.repetitions = sizes.starts = 1;
            sizes.clicks = 3;
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--target" && i + 1 < argc) {
            target = argv[++i];
        }
    }
    // --target NAME: every run on that kernel target (as supportedKernelTargets() names it),
    // to profile one with --only.
    if (!target.empty()) {
        const auto targets = count::supportedKernelTargets();
        const auto found =
            std::find_if(targets.begin(), targets.end(),
                         [&](const count::KernelTarget& t) { return t.name == target; });
        if (found == targets.end()) {
            std::fprintf(stderr, "quorvix_bench: this processor does not run the target %s\n",
                         target.c_str());
            return 2;
        }
        count::useKernelTarget(found->bits);
    }
    const std::vector<std::string> parts{"ascii", "cp1251", "utf8", "clipboard", "click", "cold"};
    if (!only.empty() && std::find(parts.begin(), parts.end(), only) == parts.end()) {
        std::fprintf(stderr, "usage: quorvix_bench [--tiny] "
                             "[--only ascii|cp1251|utf8|clipboard|click|cold] [--target NAME]\n");
        return 2;
    }

    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
    const std::string startupQuorvix = (self.parent_path() / "quorvix_startup").string();
    const std::string startupBare = (self.parent_path() / "bare_qt").string();

    std::string folderPattern =
        (std::filesystem::temp_directory_path() / "quorvix-bench-XXXXXX").string();
    if (!::mkdtemp(folderPattern.data()))
        return 1;
    const std::filesystem::path folder = folderPattern;
    struct Cleanup
    {
        std::filesystem::path folder;
        ~Cleanup() { std::filesystem::remove_all(folder); }
    } cleanup{folder};
    // Qt wants a private runtime folder; without a session (as under CI) every program measured
    // would complain about its absence on each start.
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        const std::filesystem::path runtime = folder / "runtime";
        std::filesystem::create_directory(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    QApplication app(argc, argv);

    try {
        const std::u16string russian(kRussianLine);
        const std::string asciiBlock = blockOf(kAsciiLine);
        const std::string cp1251Block = blockOf(count::clipboardToAnsi(russian));
        const std::string utf8Block = blockOf(utf8Of(russian));
        std::vector<Input> inputs{
            {"ascii", (folder / "ascii.txt").string(), 0},
            {"cp1251", (folder / "cp1251.txt").string(), 0},
            {"utf8", (folder / "utf8.txt").string(), 0},
        };
        const auto wanted = [&only](const std::string& name) {
            return only.empty() || only == name;
        };
        if (!only.empty())
            std::erase_if(inputs, [&](const Input& input) { return !wanted(input.name); });
        for (Input& input : inputs) {
            const std::string name = input.name;
            input.expected = writeText(input.path,
                                       name == "ascii"    ? asciiBlock
                                       : name == "cp1251" ? cp1251Block
                                                          : utf8Block,
                                       name == "ascii"    ? sizes.ascii
                                       : name == "cp1251" ? sizes.cp1251
                                                          : sizes.utf8,
                                       name == "utf8");
            rawRead(input.path); // into the page cache before anything is timed
        }
        const std::string clipboardFile = (folder / "clipboard-size.txt").string();
        if (wanted("clipboard")) {
            writeText(clipboardFile, asciiBlock, sizes.clipboardChars * 1, false);
            rawRead(clipboardFile);
        }

        TForm1 form(ui::RegionalSettings{});
        form.show();
        // The first paint loads fonts and icons once; it belongs to start-up, not to a run.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        Bench bench(form);

        std::vector<double> runRatios, runMsPerMib;
        for (const Input& input : inputs) {
            bench.beginPhase(input.name);
            const Alternated t = alternate(
                sizes.repetitions, [&] { return rawRead(input.path); },
                [&] { return bench.runFile(input.path, input.expected); });
            const double mib =
                static_cast<double>(std::filesystem::file_size(input.path)) / (1 << 20);
            std::printf("input_%s_mib: %.0f MiB\n", input.name, mib);
            figure((std::string("raw_") + input.name + "_ms").c_str(), t.reference * 1000, "ms");
            figure((std::string("run_") + input.name + "_ms").c_str(), t.run * 1000, "ms");
            figure((std::string("run_") + input.name + "_gib_per_s").c_str(), mib / 1024 / t.run,
                   "GiB/s");
            figure((std::string("max_message_gap_") + input.name + "_ms").c_str(),
                   bench.endPhaseMs(), "ms");
            runRatios.push_back(t.run / t.reference);
            runMsPerMib.push_back(t.run * 1000 / mib);
        }

        // Each other vector target the processor supports, forced, on the same files: the
        // best target's figures keep the plain names above. AVX2, the vector unit most
        // machines have, is forced even where it is the best; its clipboard runs come with the
        // clipboard's below.
        std::vector<std::pair<std::string, double>> targetRatios;
        const std::vector<count::KernelTarget> targets = count::supportedKernelTargets();
        const auto avx2 =
            std::find_if(targets.begin(), targets.end(), [](const count::KernelTarget& t) {
                return std::string_view(t.name) == "avx2";
            });
        double avx2FileGap = 0;
        if (only.empty()) {
            for (auto target = targets.begin(); target != targets.end(); ++target) {
                if (target == targets.begin() && target != avx2)
                    continue;
                count::useKernelTarget(target->bits);
                bench.beginPhase(target->name);
                for (const Input& input : inputs) {
                    const Alternated t = alternate(
                        sizes.repetitions, [&] { return rawRead(input.path); },
                        [&] { return bench.runFile(input.path, input.expected); });
                    targetRatios.emplace_back(std::string("ratio_run_vs_raw_") + input.name + "_" +
                                                  target->name,
                                              t.run / t.reference);
                    figure(targetRatios.back().first.c_str(), targetRatios.back().second);
                }
                const double gap = bench.endPhaseMs();
                if (target == avx2)
                    avx2FileGap = gap;
                else
                    figure(("max_message_gap_" + std::string(target->name) + "_ms").c_str(), gap,
                           "ms");
            }
            count::useKernelTarget(0);
            std::printf("kernel_target: %s\n", targets.empty() ? "none" : targets[0].name);
            if (avx2 == targets.end())
                std::printf("avx2: skipped, this processor does not run AVX2 code\n");
        }

        // A machine busy elsewhere: two busy processes at normal priority, then niced, and the
        // ASCII file counted with the helper thread and by the window's thread alone, in turn.
        std::vector<std::pair<const char*, double>> loadedRatios;
        double loadedGap = 0;
        if (!inputs.empty() && inputs[0].name == std::string("ascii")) {
            TForm1Services oneThreadServices = TForm1Services::desktop();
            oneThreadServices.runIo.processors = 1;
            TForm1 oneThreadForm(ui::RegionalSettings{}, oneThreadServices);
            Bench oneThread(oneThreadForm);
            for (const bool niced : {false, true}) {
                const std::string load = niced ? "niced_load" : "loaded";
                Alternated t;
                {
                    BusyLoad busy(2, niced);
                    bench.beginPhase(load, false);
                    oneThread.beginPhase(load, false);
                    t = alternate(
                        sizes.repetitions,
                        [&] { return oneThread.runFile(inputs[0].path, inputs[0].expected); },
                        [&] { return bench.runFile(inputs[0].path, inputs[0].expected); });
                }
                figure(("run_" + load + "_ascii_ms").c_str(), t.run * 1000, "ms");
                figure(("run_" + load + "_one_thread_ascii_ms").c_str(), t.reference * 1000, "ms");
                const double gap = bench.endPhaseMs();
                figure(("max_message_gap_" + load + "_ms").c_str(), gap, "ms");
                figure(("max_message_gap_" + load + "_one_thread_ms").c_str(),
                       oneThread.endPhaseMs(), "ms");
                loadedRatios.emplace_back(niced ? "ratio_niced_load_run_vs_one_thread"
                                                : "ratio_loaded_run_vs_one_thread",
                                          t.run / t.reference);
                if (!niced)
                    loadedGap = gap;
            }
            for (const auto& [name, ratio] : loadedRatios)
                figure(name, ratio);
            figure("max_message_gap_loaded_ms", loadedGap);
        }

        // The whole process at its largest after every file run: the window, the blocks the
        // inputs were written from and the runs' buffers, before a clipboard text exists.
        long rssWhole = -1;
        if (!inputs.empty()) {
            rssWhole = peakRssKiB();
            figure("peak_rss_mib", rssWhole / 1024.0, "MiB");
        }

        if (only == "ascii" || only == "cp1251" || only == "utf8")
            return 0;
        long rssPeak = 0;
        if (only.empty()) {
            bench.beginPhase("rss_run");
            resetPeakRss();
            const long rssBefore = peakRssKiB();
            bench.runFile(inputs[0].path, inputs[0].expected);
            rssPeak = peakRssKiB();
            figure("rss_before_run_mib", rssBefore / 1024.0, "MiB");
            figure("max_message_gap_rss_run_ms", bench.endPhaseMs(), "ms");
        }

        // The clipboard: from the has-text test to the last report line.
        double clipboardRatio = 0, avx2ClipboardRatio = 0, avx2Gap = 0;
        if (wanted("clipboard")) {
            const QString clipText = clipboardTextOf(sizes.clipboardChars);
            const std::int64_t clipExpected = expectedClipboardCount(clipText);
            QGuiApplication::clipboard()->setText(clipText);
            form.rbBuffer->setChecked(true);
            bench.beginPhase("clipboard");
            std::vector<double> clicks, memory;
            const Alternated t = alternate(
                sizes.repetitions, [&] { return rawRead(clipboardFile); },
                [&] {
                    const auto [span, click] = bench.runClipboard(clipExpected);
                    clicks.push_back(click);
                    memory.push_back(memoryRead(clipText));
                    return span;
                });
            clipboardRatio = t.run / t.reference;
            figure("raw_64mib_ms", t.reference * 1000, "ms");
            figure("run_clipboard_ms", t.run * 1000, "ms");
            figure("ratio_clipboard_vs_raw", clipboardRatio);
            figure("run_clipboard_click_ms", median(clicks) * 1000, "ms");
            // The clipboard's text is UTF-16, twice the bytes of the file: what one core takes
            // to read it from memory once (a long text is measured by two).
            figure("memory_read_clipboard_text_ms", median(memory) * 1000, "ms");
            figure("ratio_clipboard_vs_memory_read", t.run / median(memory));
            figure("max_message_gap_clipboard_ms", bench.endPhaseMs(), "ms");

            if (only.empty() && avx2 != targets.end()) {
                count::useKernelTarget(avx2->bits);
                bench.beginPhase(avx2->name);
                const Alternated avx2Times = alternate(
                    sizes.repetitions, [&] { return rawRead(clipboardFile); },
                    [&] { return bench.runClipboard(clipExpected).first; });
                count::useKernelTarget(0);
                avx2ClipboardRatio = avx2Times.run / avx2Times.reference;
                avx2Gap = std::max(avx2FileGap, bench.endPhaseMs());
                figure("ratio_clipboard_vs_raw_avx2", avx2ClipboardRatio);
                figure("max_message_gap_avx2_ms", avx2Gap, "ms");
            }
        }

        // What a user feels: a click on the count button over a page or two of Russian text,
        // from a UTF-8 file and from the clipboard in turn, priced so the report runs to its
        // total.
        double clickFileMs = 0, clickClipboardMs = 0;
        if (wanted("click")) {
            const std::string clickFile = (folder / "click-utf8.txt").string();
            const std::int64_t fileExpected =
                writeText(clickFile, utf8Block, sizes.clickFileBytes, true);
            rawRead(clickFile);
            const QString clickText = clipboardTextOf(sizes.clickClipboardChars);
            const std::int64_t clipboardExpected = expectedClipboardCount(clickText);
            QGuiApplication::clipboard()->setText(clickText);
            constexpr long double price = 100;
            auto* cost = form.findChild<ui::CurrencyEdit*>(QStringLiteral("ceCost"));
            cost->setValue(price);
            // The total as the run computes it, with the block size the window shows.
            const long double blockSize = count::readBlockSize(
                form.findChild<ui::SpinEdit*>(QStringLiteral("rseFor"))->text().toStdString());
            const std::string decimal = ui::RegionalSettings{}.separators.decimal;
            const auto totalLine = [&](std::int64_t n) {
                return QString::fromUtf8(count::lines::kTotal +
                                         count::formatFloat(price * n / blockSize, decimal) +
                                         count::lines::kCurrency);
            };
            std::vector<double> fromFile, fromClipboard, wholeFile, wholeClipboard;
            for (int r = 0; r < sizes.clicks; ++r) {
                const auto [file, fileWhole] =
                    bench.clickToReport("rbFile", QString::fromStdString(clickFile), fileExpected,
                                        totalLine(fileExpected));
                const auto [clipboard, clipboardWhole] = bench.clickToReport(
                    "rbBuffer", {}, clipboardExpected, totalLine(clipboardExpected));
                fromFile.push_back(file);
                wholeFile.push_back(fileWhole);
                fromClipboard.push_back(clipboard);
                wholeClipboard.push_back(clipboardWhole);
            }
            cost->setValue(0);
            clickFileMs = median(fromFile) * 1000;
            clickClipboardMs = median(fromClipboard) * 1000;
            figure("click_to_report_ms_file_100k", clickFileMs, "ms");
            figure("click_to_report_ms_clipboard_100k", clickClipboardMs, "ms");
            figure("click_whole_ms_file_100k", median(wholeFile) * 1000, "ms");
            figure("click_whole_ms_clipboard_100k", median(wholeClipboard) * 1000, "ms");
        }

        // A file not yet read, as the first count of a file just copied from elsewhere is:
        // the run and cat from the disk in turn, the file dropped from the page cache before
        // each. A machine that keeps its pages (a file system in memory, say) gets no figure.
        double coldRatio = 0;
        std::string coldSkipped;
        if (wanted("cold")) {
            std::printf("temp_file_system: %s\n", fileSystemOf(folder).c_str());
            // The inputs written above may still be on their way to the disk: written out
            // first, so the cold reads do not share the disk with that.
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (entry.is_regular_file())
                    writeOut(entry.path().string());
            const std::string coldFile = (folder / "cold-ascii.txt").string();
            const std::int64_t coldExpected = writeText(coldFile, asciiBlock, sizes.cold, false);
            // A run waits for the disk on the window's thread when its helper is behind, so
            // its gaps here are the disk's: kept apart from those of cached files.
            bench.beginPhase("cold", false);
            std::vector<double> cat, run;
            std::size_t resident = 0;
            for (int r = 0; r < sizes.repetitions && resident == 0; ++r) {
                if ((resident = evictFromPageCache(coldFile)) != 0)
                    break;
                cat.push_back(timeCommand({"/bin/cat", coldFile}, {}, "/dev/null"));
                if ((resident = evictFromPageCache(coldFile)) != 0)
                    break;
                run.push_back(bench.runFile(coldFile, coldExpected));
            }
            const double coldGap = bench.endPhaseMs();
            if (resident != 0) {
                coldSkipped = std::to_string(resident) +
                              " pages of the file stayed in the page cache after fdatasync and "
                              "POSIX_FADV_DONTNEED; no cold figure";
                std::printf("cold_files: skipped, %s\n", coldSkipped.c_str());
            } else {
                std::printf("input_cold_ascii_mib: %.0f MiB\n",
                            static_cast<double>(sizes.cold) / (1 << 20));
                figure("cat_cold_ms", median(cat) * 1000, "ms");
                figure("run_cold_ms", median(run) * 1000, "ms");
                figure("max_message_gap_cold_ms", coldGap, "ms");
                coldRatio = median(run) / median(cat);
                figure("ratio_cold_run_vs_cat", coldRatio);
            }
            std::filesystem::remove(coldFile);
        }
        if (!only.empty())
            return 0;

        std::vector<double> naive;
        for (int r = 0; r < std::min(sizes.repetitions, 3); ++r)
            naive.push_back(bench.naive(inputs[0].path, sizes.naive));
        const double naiveMsPerMib =
            median(naive) * 1000 / (static_cast<double>(sizes.naive) / (1 << 20));
        figure("naive_ascii_ms_per_mib", naiveMsPerMib, "ms");
        figure("run_ascii_ms_per_mib", runMsPerMib[0], "ms");

        // Peers over the same files, no target: GNU wc -m, and tr piped into wc -c.
        bench.beginPhase("peers");
        std::vector<double> wcM, runUtf8ForWc, trWc, runAsciiForTr;
        for (int r = 0; r < sizes.repetitions; ++r) {
            wcM.push_back(shell("LC_ALL=C.UTF-8 wc -m < '" + inputs[2].path + "' > /dev/null"));
            runUtf8ForWc.push_back(bench.runFile(inputs[2].path, inputs[2].expected));
            trWc.push_back(shell("tr -d '\\r\\n ' < '" + inputs[0].path + "' | wc -c > /dev/null"));
            runAsciiForTr.push_back(bench.runFile(inputs[0].path, inputs[0].expected));
        }
        figure("wc_m_utf8_ms", median(wcM) * 1000, "ms");
        figure("tr_wc_ascii_ms", median(trWc) * 1000, "ms");
        figure("max_message_gap_peers_ms", bench.endPhaseMs(), "ms");

        const std::vector<std::string> offscreen{"QT_QPA_PLATFORM=offscreen"};
        const Alternated start = alternate(
            sizes.starts, [&] { return timeCommand({startupBare}, offscreen); },
            [&] { return timeCommand({startupQuorvix}, offscreen); });
        figure("startup_bare_qt_ms", start.reference * 1000, "ms");
        std::printf("cores: %ld\n", ::sysconf(_SC_NPROCESSORS_ONLN));

        figure("ratio_run_vs_raw_ascii", runRatios[0]);
        figure("ratio_run_vs_raw_cp1251", runRatios[1]);
        figure("ratio_run_vs_raw_utf8", runRatios[2]);
        figure("ratio_clipboard_vs_raw", clipboardRatio);
        figure("ratio_run_vs_wc_m_utf8", median(runUtf8ForWc) / median(wcM));
        figure("ratio_run_vs_tr_wc_ascii", median(runAsciiForTr) / median(trWc));
        figure("max_message_gap_ms", bench.maxGapMs());
        std::printf("max_message_gap_origin: %s\n", bench.maxGapOrigin().c_str());
        figure("peak_rss_mib_1gib_run", rssPeak / 1024.0);
        figure("peak_rss_mib", rssWhole / 1024.0);
        figure("speedup_vs_naive", naiveMsPerMib / runMsPerMib[0]);
        figure("startup_ms", start.run * 1000);
        figure("ratio_startup_vs_bare_qt", start.run / start.reference);
        figure("click_to_report_ms_file_100k", clickFileMs);
        figure("click_to_report_ms_clipboard_100k", clickClipboardMs);
        if (coldSkipped.empty())
            figure("ratio_cold_run_vs_cat", coldRatio);
        else
            std::printf("cold_files: skipped, %s\n", coldSkipped.c_str());
        for (const auto& [name, ratio] : loadedRatios)
            figure(name, ratio);
        figure("max_message_gap_loaded_ms", loadedGap);
        for (const auto& [name, ratio] : targetRatios)
            figure(name.c_str(), ratio);
        if (avx2 != targets.end()) {
            figure("ratio_clipboard_vs_raw_avx2", avx2ClipboardRatio);
            figure("max_message_gap_avx2_ms", avx2Gap);
        } else {
            std::printf("avx2: skipped, this processor does not run AVX2 code\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
