/*
 * Runs counts in the program's form, times them and checks the text they leave in its memo. A run
 * is one synchronous call of the click handler, while a zero-interval timer fires each time the
 * event loop gets a turn; the time between two firings is a gap. A handler on the memo stamps each
 * change of the report, and the clipboard and mouse-click figures are differences between those
 * stamps. Gaps feed an overall maximum and one for the current phase, so beginPhase() comes before
 * the runs it covers and endPhaseMs() after them.
 */
#include "BenchWindow.h"

#include "count/CountRun.h"
#include "count/Numbers.h"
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
#include <algorithm>
#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

// How many times the calling thread has been taken off its processor against its will: by
// another thread or process that wanted it.
long involuntarySwitches()
{
    // The total grows for as long as the thread lives, so a caller subtracts two readings taken on
    // the same thread. RUSAGE_THREAD leaves out switches of the other threads.
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
}

std::unique_ptr<TForm1> makeForm(BenchWindow::Threads threads)
{
    // This form is returned without being shown, so the settling below applies only to the other
    // one.
    if (threads == BenchWindow::Threads::One) {
        TForm1Services services = TForm1Services::desktop();
        services.runIo.processors = 1;
        return std::make_unique<TForm1>(ui::RegionalSettings{}, services);
    }
    auto form = std::make_unique<TForm1>(ui::RegionalSettings{});
    form->show();
    // The first paint loads fonts and icons once; it belongs to start-up, not to a run.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    return form;
}

} // namespace

BenchWindow::BenchWindow(Threads threads) : m_form(makeForm(threads))
{
    // With an interval of 0 the timer fires once the pending events are handled, so a firing marks
    // a moment when the window's thread got back to its messages.
    m_gapTimer.setInterval(0);
    QObject::connect(&m_gapTimer, &QTimer::timeout, [this] {
        const Clock::time_point now = Clock::now();
        // The counter is tested before it is raised: the first firing after run() cleared it is
        // labelled "first", later ones "middle". The stretch after the final firing is added by
        // run() as "last".
        noteGap(seconds(now - m_lastMessage), m_messageRounds++ == 0 ? "first" : "middle");
        m_lastMessage = now;
    });
    // The report's changes mark where a clipboard run is measured from and to. The timer as
    // the context ends the connection before the window goes.
    QObject::connect(m_form->Memo, &QPlainTextEdit::textChanged, &m_gapTimer, [this] {
        const Clock::time_point now = Clock::now();
        // Overwritten at each change, so after a run it holds the time of the last one.
        m_lastReportChange = now;
        const QTextDocument* report = m_form->Memo->document();
        // The stamp is taken only while the clipboard line is the whole report. Later lines raise
        // the block count and leave it alone.
        if (report->blockCount() == 1 &&
            report->firstBlock().text() == QString::fromUtf8(count::lines::kClipboard))
            m_clipboardLineAt = now;
    });
}

// Defined here because destroying the unique_ptr needs the complete TForm1, which the header only
// declares.
BenchWindow::~BenchWindow() = default;

double BenchWindow::run(std::int64_t expected)
{
    m_messageRounds = 0;
    m_maxGapInThisRun = false;
    const long switches = involuntarySwitches();
    // The first gap is measured from here rather than from the first firing, so the start of the
    // run falls inside it.
    m_lastMessage = Clock::now();
    m_gapTimer.start();
    const Clock::time_point start = Clock::now();
    // The elapsed time is read when this call returns, so the run has to finish within it. If the
    // handler never let the event loop turn, the whole run would be noted as one "last" gap.
    m_form->bbGoClick();
    const double elapsed = seconds(Clock::now() - start);
    noteGap(seconds(Clock::now() - m_lastMessage), "last");
    m_gapTimer.stop();
    // Stored only when this run raised the overall maximum, so the number belongs to the run that
    // holds it.
    if (m_maxGapInThisRun)
        m_maxGapRunSwitches = involuntarySwitches() - switches;
    // The report is read after both clocks have stopped, so checking it adds nothing to the
    // figures.
    const QString report = m_form->Memo->toPlainText();
    const QString wanted = QStringLiteral("Найдено символов: %1").arg(expected);
    if (!report.contains(wanted))
        throw std::runtime_error("wrong report: " + report.toStdString() + " (wanted " +
                                 wanted.toStdString() + ")");
    return elapsed;
}

double BenchWindow::runFile(const std::string& path, std::int64_t expected)
{
    m_form->rbFile->setChecked(true);
    m_form->eFileName->setText(QString::fromStdString(path));
    return run(expected);
}

void BenchWindow::useClipboard(const QString& text)
{
    setClipboardText(text);
    m_form->rbBuffer->setChecked(true);
}

void BenchWindow::setClipboardText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

std::pair<double, double> BenchWindow::runClipboard(std::int64_t expected)
{
    // Reset so that a stamp from an earlier run cannot pass for this one; a value still empty
    // after the run means the clipboard line never stood alone.
    m_clipboardLineAt = {};
    const double click = run(expected);
    if (m_clipboardLineAt == Clock::time_point{})
        throw std::runtime_error("the run did not report the clipboard");
    // With the line stamped 2 ms into the click, the last change at 10 ms and the return at 11 ms,
    // this gives 8 ms and 11 ms.
    return {seconds(m_lastReportChange - m_clipboardLineAt), click};
}

void BenchWindow::setPrice(long double price)
{
    m_form->findChild<ui::CurrencyEdit*>(QStringLiteral("ceCost"))->setValue(price);
    // Kept with the block size for totalLine(), so a price set on the control by another route
    // would make clickToReport() expect the wrong total.
    m_price = price;
    // The total as the run computes it, with the block size the window shows.
    m_blockSize = count::readBlockSize(
        m_form->findChild<ui::SpinEdit*>(QStringLiteral("rseFor"))->text().toStdString());
}

QString BenchWindow::totalLine(std::int64_t count) const
{
    const std::string decimal = ui::RegionalSettings{}.separators.decimal;
    // The price is a long double, so nothing is cut to an integer: 3600 characters at 300 per 1800
    // give 300 * 3600 / 1800 = 600. The separator comes from the same default settings the form is
    // built with.
    return QString::fromUtf8(count::lines::kTotal +
                             count::formatFloat(m_price * count / m_blockSize, decimal) +
                             count::lines::kCurrency);
}

std::pair<double, double> BenchWindow::clickToReport(Source source, const QString& fileName,
                                                     std::int64_t expected)
{
    const QString total = totalLine(expected);
    m_form->findChild<QTabWidget*>(QStringLiteral("PageControl"))->setCurrentIndex(0);
    // Found by name, as a user finds a control by its caption.
    const QString sourceButton =
        source == Source::File ? QStringLiteral("rbFile") : QStringLiteral("rbBuffer");
    QTest::mouseClick(m_form->findChild<QRadioButton*>(sourceButton), Qt::LeftButton);
    if (!fileName.isEmpty())
        m_form->findChild<QLineEdit*>(QStringLiteral("eFileName"))->setText(fileName);
    // Handles what choosing the source and the name queued, before the clock starts.
    QCoreApplication::processEvents();
    auto* go = m_form->findChild<QPushButton*>(QStringLiteral("bbGo"));
    const Clock::time_point start = Clock::now();
    QTest::mouseClick(go, Qt::LeftButton);
    const double whole = seconds(Clock::now() - start);
    // If the click started no run, the stamp is older than start, and the report still standing
    // from before is not accepted.
    if (m_lastReportChange < start)
        throw std::runtime_error("a click on the count button wrote no report");
    const QStringList report = m_form->Memo->toPlainText().split('\n');
    const QString found = QStringLiteral("Найдено символов: %1").arg(expected);
    // Whole lines are compared here, and the total must be the very last one; a trailing line
    // break would leave an empty last line and fail.
    if (!report.contains(found) || report.last() != total)
        throw std::runtime_error("wrong report after a click: " + report.join(" | ").toStdString() +
                                 " (wanted " + found.toStdString() + " and " + total.toStdString() +
                                 ")");
    return {seconds(m_lastReportChange - start), whole};
}

double BenchWindow::naive(const std::string& path, std::uint64_t bytes)
{
    std::vector<unsigned char> buffer(128);
    const Clock::time_point start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The bar's range is an int, so bytes has to fit in one.
    m_form->ProgressBar->setMaximum(static_cast<int>(bytes));
    std::uint64_t position = 0;
    std::int64_t count = 0;
    while (position < bytes) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // Ends the loop at the end of a shorter file or on an error. A failed open arrives here
        // too: the read fails, nothing is counted and the check below throws.
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && position < bytes; ++i) {
            const unsigned char c = buffer[static_cast<std::size_t>(i)];
            // Works on bytes. Line breaks never count, and a space counts only while the box is
            // unchecked: "a b" and a line break add 3, or 2 with the box checked.
            count += c != '\n' && c != '\r' && !(c == ' ' && m_form->cbPassSpace->isChecked());
            m_form->ProgressBar->setValue(static_cast<int>(++position));
            QCoreApplication::processEvents();
        }
    }
    ::close(fd);
    m_form->ProgressBar->setValue(0);
    if (count <= 0)
        throw std::runtime_error("naive loop counted nothing");
    return seconds(Clock::now() - start);
}

void BenchWindow::beginPhase(std::string name, bool overall)
{
    m_phase = std::move(name);
    m_phaseCountsOverall = overall;
    m_periodGap = 0;
}

double BenchWindow::endPhaseMs()
{
    // A name used for the first time starts at 0. When a phase is begun twice under one name, with
    // gaps of 4 ms and then 3 ms, the map keeps 4 while the second call returns 3.
    double& largest = m_gapsByPhase[m_phase];
    largest = std::max(largest, m_periodGap);
    return std::exchange(m_periodGap, 0.0) * 1000;
}

double BenchWindow::largestGapMs(const std::string& phase) const
{
    // Looked up with find so that asking about an unknown phase gives 0 and adds no entry.
    const auto found = m_gapsByPhase.find(phase);
    return found == m_gapsByPhase.end() ? 0 : found->second * 1000;
}

std::string BenchWindow::maxGapOrigin() const
{
    return m_maxGapPhase + ", " + m_maxGapWhere + " gap of a run in which the window's " +
           "thread was preempted " + std::to_string(m_maxGapRunSwitches) + " times";
}

// The first gap of a run includes its start (the source opened, helpers started), the last its
// end (the report written); the middle ones are counting alone.
void BenchWindow::noteGap(double gap, const char* where)
{
    // Strictly greater, so of two equal gaps the earlier keeps its origin. Phases left out of the
    // overall figure still raise the period's gap below.
    if (m_phaseCountsOverall && gap > m_maxGap) {
        m_maxGap = gap;
        m_maxGapPhase = m_phase;
        m_maxGapWhere = where;
        m_maxGapInThisRun = true;
    }
    m_periodGap = std::max(m_periodGap, gap);
}

} // namespace bench
