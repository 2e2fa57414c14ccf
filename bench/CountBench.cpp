// Measures count runs of the real window against the raw read speed of this machine, side by
// side in one process, and prints one "name: value unit" line per figure.
#include "count/CountRun.h"
#include "count/Kernel.h"
#include "count/TextSources.h"
#include "support/ClipboardToAnsi.h"
#include "support/KernelReferences.h"
#include "ui/RegionalSettings.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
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
    int repetitions = 5;
    // Start-up times spread widely on a shared machine; an odd count has a true median.
    int starts = 21;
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
    alignas(4096) static char buffer[count::TextFileReader::kBlockSize];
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

class Bench
{
public:
    explicit Bench(TForm1& form) : m_form(form)
    {
        m_gapTimer.setInterval(0);
        QObject::connect(&m_gapTimer, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            noteGap(seconds(now - m_lastMessage));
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
        m_lastMessage = Clock::now();
        m_gapTimer.start();
        const Clock::time_point start = Clock::now();
        m_form.bbGoClick();
        const double elapsed = seconds(Clock::now() - start);
        noteGap(seconds(Clock::now() - m_lastMessage));
        m_gapTimer.stop();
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

    double maxGapMs() const { return m_maxGap * 1000; }
    // Leaves runs made under load out of the largest gap of the unloaded ones.
    void restoreMaxGapMs(double ms) { m_maxGap = ms / 1000; }
    // The largest gap since the last call.
    double takeGapMs() { return std::exchange(m_periodGap, 0.0) * 1000; }

private:
    void noteGap(double gap)
    {
        m_maxGap = std::max(m_maxGap, gap);
        m_periodGap = std::max(m_periodGap, gap);
    }

    TForm1& m_form;
    QTimer m_gapTimer;
    Clock::time_point m_lastMessage;
    Clock::time_point m_lastReportChange;
    Clock::time_point m_clipboardLineAt;
    double m_maxGap = 0;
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

// Wall time of a command from its start to its exit.
double timeCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env)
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
    const Clock::time_point start = Clock::now();
    pid_t pid;
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0)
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
    // runs over one input (ascii, cp1251, utf8, clipboard) and nothing else, for profiling.
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tiny")
            sizes = {1u << 20, 1u << 20, 1u << 20, 1u << 20, 64u << 10, 1, 1};
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
    }
    if (!only.empty() && only != "ascii" && only != "cp1251" && only != "utf8" &&
        only != "clipboard") {
        std::fprintf(stderr,
                     "usage: quorvix_bench [--tiny] [--only ascii|cp1251|utf8|clipboard]\n");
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
            std::vector<double> raw, run;
            for (int r = 0; r < sizes.repetitions; ++r) {
                raw.push_back(rawRead(input.path));
                run.push_back(bench.runFile(input.path, input.expected));
            }
            const double mib =
                static_cast<double>(std::filesystem::file_size(input.path)) / (1 << 20);
            std::printf("input_%s_mib: %.0f MiB\n", input.name, mib);
            figure((std::string("raw_") + input.name + "_ms").c_str(), median(raw) * 1000, "ms");
            figure((std::string("run_") + input.name + "_ms").c_str(), median(run) * 1000, "ms");
            figure((std::string("run_") + input.name + "_gib_per_s").c_str(),
                   mib / 1024 / median(run), "GiB/s");
            figure((std::string("max_message_gap_") + input.name + "_ms").c_str(),
                   bench.takeGapMs(), "ms");
            runRatios.push_back(median(run) / median(raw));
            runMsPerMib.push_back(median(run) * 1000 / mib);
        }

        // Each other vector target the processor supports, forced, on the same files: the
        // best target's figures keep the plain names above.
        std::vector<std::pair<std::string, double>> targetRatios;
        if (only.empty()) {
            const std::vector<count::KernelTarget> targets = count::supportedKernelTargets();
            for (std::size_t t = 1; t < targets.size(); ++t) {
                count::useKernelTarget(targets[t].bits);
                for (const Input& input : inputs) {
                    std::vector<double> raw, run;
                    for (int r = 0; r < sizes.repetitions; ++r) {
                        raw.push_back(rawRead(input.path));
                        run.push_back(bench.runFile(input.path, input.expected));
                    }
                    targetRatios.emplace_back(std::string("ratio_run_vs_raw_") + input.name + "_" +
                                                  targets[t].name,
                                              median(run) / median(raw));
                    figure(targetRatios.back().first.c_str(), targetRatios.back().second);
                }
            }
            count::useKernelTarget(0);
            std::printf("kernel_target: %s\n", targets.empty() ? "none" : targets[0].name);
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
            const double unloadedGap = bench.maxGapMs();
            for (const bool niced : {false, true}) {
                const std::string load = niced ? "niced_load" : "loaded";
                std::vector<double> helped, alone;
                {
                    BusyLoad busy(2, niced);
                    bench.takeGapMs();
                    for (int r = 0; r < sizes.repetitions; ++r) {
                        alone.push_back(oneThread.runFile(inputs[0].path, inputs[0].expected));
                        helped.push_back(bench.runFile(inputs[0].path, inputs[0].expected));
                    }
                }
                figure(("run_" + load + "_ascii_ms").c_str(), median(helped) * 1000, "ms");
                figure(("run_" + load + "_one_thread_ascii_ms").c_str(), median(alone) * 1000,
                       "ms");
                const double gap = bench.takeGapMs();
                figure(("max_message_gap_" + load + "_ms").c_str(), gap, "ms");
                figure(("max_message_gap_" + load + "_one_thread_ms").c_str(),
                       oneThread.takeGapMs(), "ms");
                loadedRatios.emplace_back(niced ? "ratio_niced_load_run_vs_one_thread"
                                                : "ratio_loaded_run_vs_one_thread",
                                          median(helped) / median(alone));
                if (!niced)
                    loadedGap = gap;
            }
            bench.restoreMaxGapMs(unloadedGap);
            for (const auto& [name, ratio] : loadedRatios)
                figure(name, ratio);
            figure("max_message_gap_loaded_ms", loadedGap);
        }

        if (!only.empty() && only != "clipboard")
            return 0;
        long rssPeak = 0;
        if (only.empty()) {
            resetPeakRss();
            const long rssBefore = peakRssKiB();
            bench.runFile(inputs[0].path, inputs[0].expected);
            rssPeak = peakRssKiB();
            figure("rss_before_run_mib", rssBefore / 1024.0, "MiB");
        }

        // The clipboard: from the has-text test to the last report line.
        QString clipText;
        clipText.reserve(static_cast<qsizetype>(sizes.clipboardChars));
        const QString line = QString::fromUtf16(kRussianLine);
        while (static_cast<std::uint64_t>(clipText.size()) + line.size() <= sizes.clipboardChars)
            clipText += line;
        clipText += QString(static_cast<qsizetype>(sizes.clipboardChars) - clipText.size(), 'x');
        const std::u16string clipUnits(reinterpret_cast<const char16_t*>(clipText.utf16()),
                                       static_cast<std::size_t>(clipText.size()));
        const std::string clipAnsi = count::clipboardToAnsi(clipUnits);
        const std::int64_t clipExpected = expectedCount(clipAnsi, false);
        QGuiApplication::clipboard()->setText(clipText);
        form.rbBuffer->setChecked(true);
        std::vector<double> clipRaw, clipRun, clipClick, clipMemory;
        for (int r = 0; r < sizes.repetitions; ++r) {
            clipRaw.push_back(rawRead(clipboardFile));
            const auto [span, click] = bench.runClipboard(clipExpected);
            clipRun.push_back(span);
            clipClick.push_back(click);
            clipMemory.push_back(memoryRead(clipText));
        }
        figure("raw_64mib_ms", median(clipRaw) * 1000, "ms");
        figure("run_clipboard_ms", median(clipRun) * 1000, "ms");
        figure("run_clipboard_click_ms", median(clipClick) * 1000, "ms");
        // The clipboard's text is UTF-16, twice the bytes of the file: what one core takes to
        // read it from memory once (a long text is measured by two).
        figure("memory_read_clipboard_text_ms", median(clipMemory) * 1000, "ms");
        figure("ratio_clipboard_vs_memory_read", median(clipRun) / median(clipMemory));
        figure("max_message_gap_clipboard_ms", bench.takeGapMs(), "ms");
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
        std::vector<double> wcM, runUtf8ForWc, trWc, runAsciiForTr;
        for (int r = 0; r < sizes.repetitions; ++r) {
            wcM.push_back(shell("LC_ALL=C.UTF-8 wc -m < '" + inputs[2].path + "' > /dev/null"));
            runUtf8ForWc.push_back(bench.runFile(inputs[2].path, inputs[2].expected));
            trWc.push_back(shell("tr -d '\\r\\n ' < '" + inputs[0].path + "' | wc -c > /dev/null"));
            runAsciiForTr.push_back(bench.runFile(inputs[0].path, inputs[0].expected));
        }
        figure("wc_m_utf8_ms", median(wcM) * 1000, "ms");
        figure("tr_wc_ascii_ms", median(trWc) * 1000, "ms");

        std::vector<double> startQuorvix, startBare;
        const std::vector<std::string> offscreen{"QT_QPA_PLATFORM=offscreen"};
        for (int r = 0; r < sizes.starts; ++r) {
            startBare.push_back(timeCommand({startupBare}, offscreen));
            startQuorvix.push_back(timeCommand({startupQuorvix}, offscreen));
        }
        figure("startup_bare_qt_ms", median(startBare) * 1000, "ms");
        std::printf("cores: %ld\n", ::sysconf(_SC_NPROCESSORS_ONLN));

        figure("ratio_run_vs_raw_ascii", runRatios[0]);
        figure("ratio_run_vs_raw_cp1251", runRatios[1]);
        figure("ratio_run_vs_raw_utf8", runRatios[2]);
        figure("ratio_clipboard_vs_raw", median(clipRun) / median(clipRaw));
        figure("ratio_run_vs_wc_m_utf8", median(runUtf8ForWc) / median(wcM));
        figure("ratio_run_vs_tr_wc_ascii", median(runAsciiForTr) / median(trWc));
        figure("max_message_gap_ms", bench.maxGapMs());
        figure("peak_rss_mib_1gib_run", rssPeak / 1024.0);
        figure("speedup_vs_naive", naiveMsPerMib / runMsPerMib[0]);
        figure("startup_ms", median(startQuorvix) * 1000);
        figure("ratio_startup_vs_bare_qt", median(startQuorvix) / median(startBare));
        for (const auto& [name, ratio] : loadedRatios)
            figure(name, ratio);
        figure("max_message_gap_loaded_ms", loadedGap);
        for (const auto& [name, ratio] : targetRatios)
            figure(name.c_str(), ratio);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
