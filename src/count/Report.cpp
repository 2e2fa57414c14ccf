/*
 * Turns a run's result into the text the user reads. reportLines walks the result in a fixed order
 * and adds lines for the parts that are set, through small builders that share the number
 * formatting of Numbers.h. reasonOf supplies the text that a file's line shows in place of a
 * count.
 */
#include "count/Report.h"

#include "count/Numbers.h"
#include "documents/Document.h"
#include "platform/Failure.h"

namespace count {

std::string reasonOf(const std::exception& e)
{
    if (const auto* document = dynamic_cast<const documents::DocumentError*>(&e))
        return document->reason().empty() ? documents::reasons::kUnreadable : document->reason();
    // An exception of neither kind is treated as Io which, like other failures without a case
    // here, gets the default text.
    const auto* system = dynamic_cast<const platform::SystemError*>(&e);
    switch (system ? system->failure() : platform::Failure::Io) {
    case platform::Failure::NotFound:
        return lines::kNoSuchFile;
    case platform::Failure::NoAccess:
        return lines::kNoAccess;
    case platform::Failure::LinkLoop:
        return lines::kLinkLoop;
    case platform::Failure::IsFolder:
        return lines::kIsFolder;
    default:
        return lines::kUnreadableFile;
    }
}

std::string fileCountLine(const FileCount& file)
{
    // The test is for presence, not value: a count of 0 prints as 0 after the tab, not as the
    // reason.
    return file.shown + '\t' + (file.characters ? formatCount(*file.characters) : file.reason);
}

std::string fileLine(std::string_view name)
{
    return lines::kFile + std::string(name);
}

std::string filesLine(std::int64_t files)
{
    return lines::kFiles + formatCount(files);
}

std::string foundLine(std::int64_t characters)
{
    return lines::kFound + formatCount(characters);
}

std::string pricePerCharacterLine(long double price, std::string_view decimal)
{
    return lines::kOneChar + formatFloat(price, decimal);
}

std::string priceLine(long double price, std::string_view decimal)
{
    return lines::kTotal + formatFloat(price, decimal) + lines::kCurrency;
}

std::vector<std::string> reportLines(const RunResult& result, std::string_view decimal)
{
    std::vector<std::string> report;
    if (result.clipboard)
        report.emplace_back(lines::kClipboard);
    if (result.clipboardWithoutText)
        report.emplace_back(lines::kNoText);
    for (const FileCount& file : result.files)
        report.push_back(fileCountLine(file));
    if (result.filesCounted)
        report.push_back(filesLine(*result.filesCounted));
    if (result.file)
        report.push_back(fileLine(*result.file));
    if (result.characters)
        report.push_back(foundLine(*result.characters));
    // Prices of 0.5 and 600 give 0.5, the rule, then 600р. The rule comes with the first, so it
    // appears even when no total was set.
    if (result.pricePerCharacter) {
        report.push_back(pricePerCharacterLine(*result.pricePerCharacter, decimal));
        report.emplace_back(lines::kRule);
    }
    if (result.price)
        report.push_back(priceLine(*result.price, decimal));
    if (!result.reason.empty())
        report.push_back(result.reason);
    // Added last, so whatever was found before the failure stays above it.
    if (result.failed)
        report.emplace_back(lines::kError);
    return report;
}

} // namespace count
