#include "ui/CountCommand.h"

#include "count/CountRun.h"
#include "ui/RegionalSettings.h"
#include "ui/Unit1.h"

#include <string>
#include <vector>

namespace ui {

namespace {

// A window that is never shown: the options of the command line, the report kept in lines.
class CommandWindow : public count::Window, public count::Clipboard
{
public:
    // The command line is held by reference and must outlive this object; the field is its own
    // copy.
    CommandWindow(const CommandLine& commandLine, std::string field)
        : m_commandLine(commandLine), m_field(std::move(field))
    {
    }

    // The count's source is fixed to files, so the clipboard half of this class only has to exist
    // and be empty.
    bool clipboardChosen() override { return false; }
    bool fileChosen() override { return true; }
    bool skipSpaces() override { return m_commandLine.skipSpaces; }
    std::string fileName() override { return m_field; }
    std::string priceText() override { return m_commandLine.price.toStdString(); }
    std::string blockSizeText() override { return m_commandLine.blockSize.toStdString(); }
    void clearReport() override { m_lines.clear(); }
    void appendReportLine(const std::string& line) override { m_lines.push_back(line); }
    void showReport() override {}
    void setProgressMaximum(std::int64_t) override {}
    void setProgressPosition(std::int64_t) override {}
    void handleMessages() override {}
    bool closeRequested() override { return false; }

    bool hasText() override { return false; }
    count::ClipboardText text() override { return {}; }

    const std::vector<std::string>& lines() const { return m_lines; }

private:
    const CommandLine& m_commandLine;
    const std::string m_field;
    std::vector<std::string> m_lines;
};

// A text shorter than start compares unequal, so it needs no length check.
bool startsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// A field as RFC 4180 writes it: quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    // A quote inside the field is doubled: say "hi" becomes "say ""hi""" with its outer quotes.
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// The report as name and count per file, then the total: a file's line is its name, a tab and
// its count (or why it has none); one file's report names it on its own line.
std::vector<std::string> csvOf(const std::vector<std::string>& report)
{
    std::vector<std::string> rows;
    std::string single;
    bool named = false;
    for (const std::string& line : report) {
        // The name line comes before its count, so the name is held until the total is met and
        // then gets a row of its own.
        if (startsWith(line, count::lines::kFile)) {
            single = line.substr(std::string(count::lines::kFile).size());
            named = true;
        } else if (startsWith(line, count::lines::kFound)) {
            const std::string total = line.substr(std::string(count::lines::kFound).size());
            if (named)
                rows.push_back(csvField(single) + ',' + total);
            // The total's label is the report's own wording, cut before its last colon.
            rows.push_back(csvField(std::string(count::lines::kFound)
                                        .substr(0, std::string(count::lines::kFound).rfind(':'))) +
                           ',' + total);
        } else if (const std::size_t tab = line.rfind('\t'); tab != std::string::npos) {
            // Split at the last tab, so a name that itself contains a tab stays whole. Lines that
            // match none of the three forms are left out.
            rows.push_back(csvField(line.substr(0, tab)) + ',' + csvField(line.substr(tab + 1)));
        }
    }
    return rows;
}

void print(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}

} // namespace

int runCountCommand(const CommandLine& commandLine, std::FILE* out, std::FILE* err)
{
    const RegionalSettings regional = RegionalSettings::fromCLocale();
    const count::Separators& separators = regional.separators;
    // Read with the region's separators, the same ones the count gets below, so a price accepted
    // here is not judged by other rules there.
    if (!count::parseNormalizedPrice(
            count::normalizePrice(commandLine.price.toStdString(), separators),
            separators.decimal)) {
        print(err, "quorvix: the price '" + commandLine.price.toStdString() +
                       "' is not a number\nTry 'quorvix --help' for more information.\n");
        return kUsageExitCode;
    }
    if (count::readBlockSize(commandLine.blockSize.toStdString()) <= 0) {
        print(err, "quorvix: the block size '" + commandLine.blockSize.toStdString() +
                       "' is not a number of characters\nTry 'quorvix --help' for more "
                       "information.\n");
        return kUsageExitCode;
    }
    // The files are joined into the one text that the window's file field would hold, because the
    // count takes its files from there.
    CommandWindow window(commandLine, fileNameFieldOf(commandLine.files).toStdString());
    count::RunIo io = readingDocuments();
    runCount(window, window, separators, io);

    const std::vector<std::string>& report = window.lines();
    // Both branches give a temporary vector that lives until the loop ends. CSV rows end in CR LF,
    // as RFC 4180 has it, and report lines in LF.
    for (const std::string& line : commandLine.csv ? csvOf(report) : report)
        print(out, line + (commandLine.csv ? "\r\n" : "\n"));
    // Output may still sit in the buffer; flushing first lets a failed write, such as on a full
    // disk, show up in ferror.
    std::fflush(out);
    if (std::ferror(out))
        return 1;
    return !report.empty() && report.back() == count::lines::kError ? 1 : 0;
}

} // namespace ui
