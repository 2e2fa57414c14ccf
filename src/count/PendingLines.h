#pragma once

#include "count/Window.h"

#include <cstddef>
#include <string>
#include <vector>

namespace count {

// The lines of a job's files, handed to the window together each time it handles its messages
// (and at the end): the user sees them come as the files are counted, and the window lays out
// one batch of lines instead of every line by itself, which costs far more for a job of
// thousands of small files.
class PendingLines
{
public:
    // A batch the window lays out in well under a round of messages' time.
    static constexpr std::size_t kMostLines = 512;

    explicit PendingLines(Window& window) : m_window(window) {}

    void add(std::string line)
    {
        m_lines.push_back(std::move(line));
        if (m_lines.size() >= kMostLines)
            flush();
    }
    void flush()
    {
        if (m_lines.empty())
            return;
        m_window.appendReportLines(m_lines);
        m_lines.clear();
    }

private:
    Window& m_window;
    std::vector<std::string> m_lines;
};

} // namespace count
