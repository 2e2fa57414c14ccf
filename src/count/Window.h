#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace count {

// The runs of one window: how many are under way (a run started while another handled its
// messages is nested inside it) and how many have started. Kept by the runs themselves.
class RunCounter
{
public:
    bool underWay() const { return m_underWay > 0; }
    std::uint64_t started() const { return m_started; }

    // Marks a run under way for as long as it lives.
    class Scope
    {
    public:
        explicit Scope(RunCounter& runs) : m_runs(runs)
        {
            ++m_runs.m_underWay;
            ++m_runs.m_started;
        }
        ~Scope() { --m_runs.m_underWay; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        RunCounter& m_runs;
    };

private:
    int m_underWay = 0;
    std::uint64_t m_started = 0;
};

// What a count run needs of its window. The run reads every option at the moment it needs it,
// so an implementation must answer from its live controls, never from a copy.
class Window
{
public:
    virtual ~Window() = default;

    // The source chosen: the clipboard, a file, or (in principle) both.
    virtual bool clipboardChosen() = 0;
    virtual bool fileChosen() = 0;
    virtual bool skipSpaces() = 0;
    // UTF-8 texts of the file name, price and block-size fields, unchanged.
    virtual std::string fileName() = 0;
    virtual std::string priceText() = 0;
    virtual std::string blockSizeText() = 0;

    virtual void clearReport() = 0;
    virtual void appendReportLine(const std::string& line) = 0;
    // Lines in order, as appendReportLine adds them one by one; a window may lay them out in
    // one go, which for thousands of lines costs far less.
    virtual void appendReportLines(const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines)
            appendReportLine(line);
    }
    virtual void showReport() = 0;
    // Positions and maxima may exceed any widget's range; the window scales them.
    virtual void setProgressMaximum(std::int64_t maximum) = 0;
    virtual void setProgressPosition(std::int64_t position) = 0;
    // Handles every pending message; any handler of the window, a nested run included, may run.
    virtual void handleMessages() = 0;
    // True once the user has asked to close the window.
    virtual bool closeRequested() = 0;

    // This window's runs; a close waits while one is under way.
    RunCounter& runs() { return m_runs; }

private:
    RunCounter m_runs;
};

// A snapshot of the clipboard's text as UTF-16 units, kept alive by its owner, so a large
// text is counted where it lies instead of being copied first.
struct ClipboardText
{
    std::u16string_view units;
    std::shared_ptr<const void> owner;
};

// The clipboard as a run sees it. text() is taken once per run; it throws when the
// clipboard cannot be read at all, and gives an empty text when no text is offered.
class Clipboard
{
public:
    virtual ~Clipboard() = default;
    virtual bool hasText() = 0;
    virtual ClipboardText text() = 0;
};

} // namespace count
