#pragma once

#include "count/CountRun.h"
#include "count/Window.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace count {

// A run given up because its window was closed while it read a source a close ends.
struct RunAbandoned : std::runtime_error
{
    RunAbandoned() : std::runtime_error("the window was closed while a stream or document was read")
    {
    }
};

// Keeps the window live through a run. A run counts whole chunks between two calls, since
// handling messages after every character would bound it to a few hundred kilobytes a second;
// at least every io.tickInterval the pacer hands the window its messages and reads the options
// again (they change only while messages are handled), and at most every io.progressInterval of
// those moments it moves the progress bar too, whose redraw costs far more than handling no
// messages.
//
// A close ends a run only while it reads a source that may never end (a pipe, a FIFO, standard
// input) or may take far longer than its size suggests (a document), which must not keep a
// closed window's program alive; any other run completes with the window still shown, and the
// window closes after it.
class Pacer
{
public:
    Pacer(Window& window, const RunIo& io);

    // A source begins: whether a close ends it, and its options as they stand now.
    void startSource(bool endless);
    // A job of several sources begins: the end of each is then a step like any other, since
    // a round of messages and a redrawn bar after each of ten thousand small files would cost
    // far more than counting them. beforeMessages is called each time the bar moves, before
    // that round of messages (the job's report lines are handed to the window then, so the
    // report is redrawn no more often than the bar). endJob ends it; the caller finishes the
    // job's bar itself.
    void startJob(std::function<void()> beforeMessages)
    {
        m_job = true;
        m_beforeMessages = std::move(beforeMessages);
    }
    void endJob()
    {
        m_job = false;
        m_base = 0;
        m_beforeMessages = nullptr;
    }
    // Where the source's first byte lies on the bar, for a file among several: positions
    // given for the source are counted from there.
    void setBase(std::int64_t base) { m_base = base; }
    // The bar's range for the source. The bar's minimum is 0 and it rejects a lower maximum;
    // that rejection fails the run (std::out_of_range).
    void setMaximum(std::int64_t maximum);

    // Between two chunks: messages, options and perhaps the bar at position, when due.
    void step(std::int64_t position)
    {
        if (due())
            tick(position);
    }
    // The same before the bar has its range: messages and options only.
    void stepWithoutBar()
    {
        if (due())
            handleMessages();
    }
    // At the end of a source: the bar at position, messages, options, whether due or not (when
    // due, within a job).
    void finish(std::int64_t position);
    // At the end of a job: the bar at position, with no round of messages of its own, since
    // the run ends right after it; the bar is then drawn with the report's last lines, in one
    // pass instead of two.
    void endOfJob(std::int64_t position) { m_window.setProgressPosition(position); }
    // While a source has no data yet: messages and options.
    void wait() { handleMessages(); }

    // The skip-spaces option as read at the last round of messages.
    bool skipSpaces() const { return m_skipSpaces; }

private:
    using Clock = std::chrono::steady_clock;

    Clock::time_point now() const { return m_clock ? m_clock() : Clock::now(); }
    bool due()
    {
        const Clock::time_point now = this->now();
        if (now - m_lastTick < m_tickInterval)
            return false;
        m_lastTick = now;
        return true;
    }
    void tick(std::int64_t position);
    void handleMessages();

    Window& m_window;
    const std::function<Clock::time_point()> m_clock;
    const std::chrono::nanoseconds m_tickInterval;
    const std::chrono::nanoseconds m_progressInterval;
    Clock::time_point m_lastTick;
    Clock::time_point m_lastProgress;
    std::int64_t m_base = 0;
    bool m_endless = false;
    bool m_job = false;
    std::function<void()> m_beforeMessages;
    bool m_skipSpaces = false;
};

} // namespace count
