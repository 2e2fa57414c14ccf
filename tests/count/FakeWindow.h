#pragma once

#include "count/CountRun.h"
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
    std::string price = "0";
    std::string blockSize = "1000";
    bool closing = false;

    std::vector<std::string> memo;
    std::vector<std::string> trace;
    std::vector<std::int64_t> maxima;
    std::vector<std::int64_t> positions;
    int page = 0;
    int messageRounds = 0;
    int priceReads = 0;
    std::function<void(FakeWindow&)> onMessages;

    // The trace names the controls a real window reads.
    bool clipboardChosen() override { return log("rbBuffer"), buffer; }
    bool fileChosen() override { return log("rbFile"), file; }
    bool skipSpaces() override { return passSpace; }
    std::string fileName() override { return log("eFileName"), name; }
    std::string priceText() override { return log("ceCost"), ++priceReads, price; }
    std::string blockSizeText() override { return log("rseFor"), blockSize; }

    void clearReport() override
    {
        log("ClearMemo");
        memo.clear();
    }
    void appendReportLine(const std::string& line) override
    {
        log("append " + line);
        memo.push_back(line);
    }
    // The report is the second page of the real window.
    void showReport() override
    {
        log("page 1");
        page = 1;
    }
    void setProgressMaximum(std::int64_t maximum) override
    {
        log("max " + std::to_string(maximum));
        maxima.push_back(maximum);
    }
    void setProgressPosition(std::int64_t position) override { positions.push_back(position); }
    void handleMessages() override
    {
        ++messageRounds;
        if (onMessages)
            onMessages(*this);
    }
    bool closeRequested() override { return closing; }

    // The count the report gives, as its digits, or a note that it gives none.
    std::string reportedCount() const
    {
        const std::string found = count::lines::kFound;
        for (const std::string& line : memo)
            if (line.rfind(found, 0) == 0)
                return line.substr(found.size());
        return "no count in the report";
    }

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
