#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace count {

// What a count run needs of its window. The run reads every option at the moment it needs it,
// so an implementation must answer from its live controls, never from a copy.
class Window
{
public:
    virtual ~Window() = default;

    virtual bool bufferChecked() = 0;
    virtual bool fileChecked() = 0;
    virtual bool passSpaceChecked() = 0;
    // UTF-8 texts of the file name, price and block-size fields, unchanged.
    virtual std::string fileName() = 0;
    virtual std::string costText() = 0;
    virtual std::string forText() = 0;

    virtual void ClearMemo() = 0;
    virtual void appendLine(const std::string& line) = 0;
    // Positions and maxima may exceed any widget's range; the window scales them.
    virtual void setProgressMax(std::int64_t maximum) = 0;
    virtual void setProgressPosition(std::int64_t position) = 0;
    virtual void setActivePage(int index) = 0;
    // Handles every pending message; any handler of the window, a nested run included, may run.
    virtual void processMessages() = 0;
    // True once the user has asked to close the window.
    virtual bool closeRequested() = 0;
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
