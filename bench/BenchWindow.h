#pragma once

#include "Timing.h"

#include <QString>
#include <QTimer>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

class TForm1;

namespace bench {

// The program's real window driven as a user drives it: each run started from its count
// button and timed, its report checked, and the longest time the window went without
// handling its messages (a gap) noted by phase. Everything the benchmark knows of the window
// and of the counting core's interface to it is here.
class BenchWindow
{
public:
    enum class Threads {
        // As many as the process may use: the program as it ships, shown and settled.
        AsAllowed,
        // The window's thread alone, the reference a loaded machine is judged against.
        One,
    };
    enum class Source { File, Clipboard };

    explicit BenchWindow(Threads threads = Threads::AsAllowed);
    ~BenchWindow();
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

    // Seconds of one run over a file. Throws std::runtime_error when the report does not give
    // expected characters.
    double runFile(const std::string& path, std::int64_t expected);

    // Puts text on the clipboard and chooses the clipboard as the source.
    void useClipboard(const QString& text);
    // Puts text on the clipboard, the source left as it is.
    void setClipboardText(const QString& text);

    // A clipboard run as its figure is defined: seconds from the has-text test, which comes
    // right after the report's first line, to the last report line; and the whole click,
    // which adds emptying the report before and resetting the progress bar after. Throws as
    // runFile does.
    std::pair<double, double> runClipboard(std::int64_t expected);

    // Sets the price of a block, so a report runs to its total.
    void setPrice(long double price);

    // What a user waits for: seconds from a real mouse click on the count button to the last
    // line of the report, and to the end of the click. The source is chosen with its own
    // button first, on the first page, and the window left to settle, as it would have while
    // the user moved the mouse. Throws std::runtime_error unless the report gives expected
    // characters and ends with their price.
    std::pair<double, double> clickToReport(Source source, const QString& fileName,
                                            std::int64_t expected);

    // Seconds of counting the first bytes of a file as the design a run replaces did: one
    // character at a time, the progress bar moved and the window's messages handled after
    // each.
    double naive(const std::string& path, std::uint64_t bytes);

    // Starts a phase of the benchmark, whose own largest gap endPhaseMs gives. Runs under
    // conditions made on purpose (busy processes, a file read from the disk) are left out of
    // the largest gap overall, which is the window as a user has it on an idle machine.
    void beginPhase(std::string name, bool overall = true);
    double endPhaseMs();
    // The largest gap of every phase begun under this name so far.
    double largestGapMs(const std::string& phase) const;

    double maxGapMs() const { return m_maxGap * 1000; }
    // Where the largest gap overall was: its phase, which gap of its run, and whether the
    // window's thread lost its processor to another during that run (a busy machine).
    std::string maxGapOrigin() const;

private:
    double run(std::int64_t expected);
    void noteGap(double gap, const char* where);
    QString totalLine(std::int64_t count) const;

    std::unique_ptr<TForm1> m_form;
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
    std::map<std::string, double> m_gapsByPhase;
    long double m_price = 0;
    long double m_blockSize = 1;
};

} // namespace bench
