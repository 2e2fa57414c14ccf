/*
 * Rations window work during a run: a tick that step() finds due always handles messages, but
 * moves the bar only when the progress interval has passed too.
 */
#include "count/Pacer.h"

namespace count {

// now() reads m_clock, so m_clock must stay declared before m_lastTick.
Pacer::Pacer(Window& window, const RunIo& io)
    : m_window(window), m_clock(io.clock), m_tickInterval(io.tickInterval),
      m_progressInterval(io.progressInterval), m_lastTick(now()), m_lastProgress(m_lastTick)
{
}

void Pacer::startSource(bool endless)
{
    m_endless = endless;
    m_skipSpaces = m_window.skipSpaces();
}

void Pacer::setMaximum(std::int64_t maximum)
{
    if (maximum < 0)
        throw std::out_of_range("progress maximum below its minimum");
    m_window.setProgressMaximum(maximum);
}

void Pacer::tick(std::int64_t position)
{
    // due() has just set m_lastTick to the current time, so the clock is not read again.
    if (m_lastTick - m_lastProgress >= m_progressInterval) {
        m_lastProgress = m_lastTick;
        m_window.setProgressPosition(m_base + position);
        if (m_beforeMessages)
            m_beforeMessages();
    }
    handleMessages();
}

void Pacer::finish(std::int64_t position)
{
    if (m_job) {
        step(position);
        return;
    }
    m_window.setProgressPosition(m_base + position);
    handleMessages();
}

void Pacer::handleMessages()
{
    m_window.handleMessages();
    if (m_endless && m_window.closeRequested())
        throw RunAbandoned();
    m_skipSpaces = m_window.skipSpaces();
}

} // namespace count
