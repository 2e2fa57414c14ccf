#pragma once

#include "count/Window.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A scripted window: its options are plain fields, it records what the run does to it, and
// onMessages runs whenever the run lets it handle its messages.
class FakeWindow : public count::Window
{
public:
    bool buffer = true;
    bool file = false;
    bool passSpace = true;
    std::string name;
    std::string cost = "0";
    std::string blockSize = "1000";
    bool closing = false;

    std::vector<std::string> memo;
    std::vector<std::string> trace;
    std::vector<std::int64_t> maxima;
    std::vector<std::int64_t> positions;
    int page = 0;
    int messageRounds = 0;
    int costReads = 0;
    std::function<void(FakeWindow&)> onMessages;

    bool bufferChecked() override { return log("rbBuffer"), buffer; }
    bool fileChecked() override { return log("rbFile"), file; }
    bool passSpaceChecked() override { return passSpace; }
    std::string fileName() override { return log("eFileName"), name; }
    std::string costText() override { return log("ceCost"), ++costReads, cost; }
    std::string forText() override { return log("rseFor"), blockSize; }

    void ClearMemo() override
    {
        log("ClearMemo");
        memo.clear();
    }
    void appendLine(const std::string& line) override
    {
        log("append " + line);
        memo.push_back(line);
    }
    void setProgressMax(std::int64_t maximum) override
    {
        log("max " + std::to_string(maximum));
        maxima.push_back(maximum);
    }
    void setProgressPosition(std::int64_t position) override { positions.push_back(position); }
    void setActivePage(int index) override
    {
        log("page " + std::to_string(index));
        page = index;
    }
    void processMessages() override
    {
        ++messageRounds;
        if (onMessages)
            onMessages(*this);
    }
    bool closeRequested() override { return closing; }

private:
    void log(std::string entry) { trace.push_back(std::move(entry)); }
};

class FakeClipboard : public count::Clipboard
{
public:
    bool offersText = true;
    std::u16string content;
    bool locked = false;
    int takes = 0;

    bool hasText() override { return offersText; }
    count::ClipboardText text() override
    {
        ++takes;
        if (locked)
            throw std::runtime_error("Cannot open clipboard");
        if (!offersText)
            return {};
        auto snapshot = std::make_shared<const std::u16string>(content);
        return {*snapshot, snapshot};
    }
};
