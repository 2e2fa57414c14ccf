#include "cli/CountCommand.h"

#include "cli/Readers.h"
#include "count/CountRun.h"
#include "count/FileChoice.h"
#include "count/Numbers.h"
#include "platform/Locale.h"

#include <string>
#include <vector>

namespace cli {

namespace {

// A window that is never shown: the options of the command line, the report kept in lines.
class CommandWindow : public count::Window, public count::Clipboard
{
public:
    CommandWindow(const CommandLine& commandLine, std::string field)
        : m_commandLine(commandLine), m_field(std::move(field))
    {
    }

    bool clipboardChosen() override { return false; }
    bool fileChosen() override { return true; }
    bool skipSpaces() override { return m_commandLine.skipSpaces; }
    std::string fileName() override { return m_field; }
    std::string priceText() override { return m_commandLine.price.toStdString(); }
    std::string blockSizeText() override { return m_commandLine.blockSize.toStdString(); }
    // The report is made from the run's result once it is over.
    void clearReport() override {}
    void appendReportLine(const std::string&) override {}
    void showReport() override {}
    void setProgressMaximum(std::int64_t) override {}
    void setProgressPosition(std::int64_t) override {}
    void handleMessages() override {}
    bool closeRequested() override { return false; }

    bool hasText() override { return false; }
    count::ClipboardText text() override { return {}; }

private:
    const CommandLine& m_commandLine;
    const std::string m_field;
};

// A field as RFC 4180 writes it: quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text)
{
    return text.find_first_of(",\"\r\n") == std::string::npos ? text : count::quoted(text);
}

// The result as name and count per file (or why it has none), then the total; one file's
// result names it above the total.
std::vector<std::string> csvOf(const count::RunResult& result)
{
    std::vector<std::string> rows;
    for (const count::FileCount& file : result.files)
        rows.push_back(
            csvField(file.shown) + ',' +
            csvField(file.characters ? count::formatCount(*file.characters) : file.reason));
    if (result.characters) {
        const std::string total = count::formatCount(*result.characters);
        if (result.file)
            rows.push_back(csvField(*result.file) + ',' + total);
        const std::string_view found = count::lines::kFound;
        rows.push_back(csvField(std::string(found.substr(0, found.rfind(':')))) + ',' + total);
    }
    return rows;
}

// The user's separators, as the window reads them at its start.
count::Separators userSeparators()
{
    const platform::RegionalFormats formats = platform::userRegionalFormats();
    count::Separators separators;
    if (!formats.decimalSeparator.empty())
        separators.decimal = formats.decimalSeparator;
    if (!formats.thousandsSeparator.empty())
        separators.thousands = formats.thousandsSeparator;
    return separators;
}

} // namespace

int runCountCommand(const CommandLine& commandLine, const TextOutput& out, const TextOutput& err)
{
    const count::Separators separators = userSeparators();
    if (!count::parseNormalizedPrice(
            count::normalizePrice(commandLine.price.toStdString(), separators),
            separators.decimal)) {
        err("quorvix: the price '" + commandLine.price.toStdString() +
            "' is not a number\nTry 'quorvix --help' for more information.\n");
        return kUsageExitCode;
    }
    if (count::readBlockSize(commandLine.blockSize.toStdString()) <= 0) {
        err("quorvix: the block size '" + commandLine.blockSize.toStdString() +
            "' is not a number of characters\nTry 'quorvix --help' for more information.\n");
        return kUsageExitCode;
    }
    CommandWindow window(commandLine, fileNameFieldOf(commandLine.files).toStdString());
    count::RunIo io = readingDocuments();
    const count::RunResult result = runCount(window, window, separators, io);

    std::string printed;
    for (const std::string& line :
         commandLine.csv ? csvOf(result) : count::reportLines(result, separators.decimal))
        printed += line + (commandLine.csv ? "\r\n" : "\n");
    if (!out(printed))
        return 1;
    return result.failed ? 1 : 0;
}

} // namespace cli
