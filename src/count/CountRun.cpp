#include "count/CountRun.h"

#include "count/Pacer.h"
#include "count/Sources.h"

#include <cmath>
#include <optional>
#include <stdexcept>

namespace count {

namespace {

// The prices of the count, each line as soon as it is known. The fields are read once; the
// price is not read at all for a bad block size.
void appendPrices(Window& window, RunResult& result, const Separators& separators)
{
    const std::int32_t blockSize = readBlockSize(window.blockSizeText());
    if (blockSize <= 0)
        return;
    const long double price = readPrice(window.priceText(), separators);
    if (price <= 0.0L)
        return;
    // A result past the extended range is an overflow, and fails the run like any arithmetic
    // error, rather than printing an infinite price.
    const auto checked = [](long double value) {
        if (!std::isfinite(value))
            throw std::overflow_error("price out of range");
        return value;
    };
    const auto block = static_cast<long double>(blockSize);
    result.pricePerCharacter = checked(price / block);
    window.appendReportLine(pricePerCharacterLine(*result.pricePerCharacter, separators.decimal));
    window.appendReportLine(lines::kRule);
    result.price = checked((price * static_cast<long double>(*result.characters)) / block);
    window.appendReportLine(priceLine(*result.price, separators.decimal));
}

} // namespace

RunResult runCount(Window& window, Clipboard& clipboard, const Separators& separators,
                   const RunIo& io)
{
    const RunCounter::Scope run(window.runs());
    window.clearReport();
    RunResult result;
    window.setProgressPosition(0);
    std::optional<TextFileReader> reader;
    try {
        Pacer pacer(window, io);
        std::int64_t characters = 0;
        if (window.clipboardChosen())
            characters += countClipboard(window, clipboard, pacer, io, result);
        bool whole = true;
        if (window.fileChosen()) {
            const FilesCount files = countFile(window, pacer, io, reader, result);
            characters += files.characters;
            whole = files.whole;
        }
        window.showReport();
        result.characters = characters;
        window.appendReportLine(foundLine(characters));
        appendPrices(window, result, separators);
        if (reader)
            reader->close();
        // A total that misses a file must never pass for a whole one.
        if (!whole) {
            result.failed = true;
            window.appendReportLine(lines::kError);
        }
    } catch (...) {
        reader.reset();
        window.showReport();
        // A document that cannot be counted says why, where the user can do something about it.
        try {
            throw;
        } catch (const documents::DocumentError& e) {
            result.reason = e.reason();
            if (!e.reason().empty())
                window.appendReportLine(e.reason());
        } catch (...) {
        }
        result.failed = true;
        window.appendReportLine(lines::kError);
    }
    window.setProgressPosition(0);
    return result;
}

} // namespace count
