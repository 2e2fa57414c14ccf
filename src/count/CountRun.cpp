#include "count/CountRun.h"

#include "count/Pacer.h"
#include "count/Sources.h"

#include <cmath>
#include <optional>
#include <stdexcept>

namespace count {

namespace {

void appendPrices(Window& window, std::int64_t characters, const Separators& separators)
{
    // Each line reads its fields again, and the price is not read at all for a bad block size.
    if (readBlockSize(window.blockSizeText()) <= 0)
        return;
    if (readPrice(window.priceText(), separators) <= 0.0L)
        return;
    const auto blockSize = [&] {
        return static_cast<long double>(readBlockSize(window.blockSizeText()));
    };
    const auto price = [&] { return readPrice(window.priceText(), separators); };
    // A result past the extended range is an overflow, and fails the run like any arithmetic
    // error, rather than printing an infinite price.
    const auto checked = [](long double value) {
        if (!std::isfinite(value))
            throw std::overflow_error("price out of range");
        return value;
    };
    const long double one = checked(price() / blockSize());
    window.appendReportLine(lines::kOneChar + formatFloat(one, separators.decimal));
    window.appendReportLine(lines::kRule);
    const long double total =
        checked((price() * static_cast<long double>(characters)) / blockSize());
    window.appendReportLine(lines::kTotal + formatFloat(total, separators.decimal) +
                            lines::kCurrency);
}

} // namespace

void runCount(Window& window, Clipboard& clipboard, const Separators& separators, const RunIo& io)
{
    const RunCounter::Scope run(window.runs());
    window.clearReport();
    std::int64_t characters = 0;
    window.setProgressPosition(0);
    std::optional<TextFileReader> reader;
    try {
        Pacer pacer(window, io);
        if (window.clipboardChosen())
            characters += countClipboard(window, clipboard, pacer, io);
        bool whole = true;
        if (window.fileChosen()) {
            const FilesCount files = countFile(window, pacer, io, reader);
            characters += files.characters;
            whole = files.whole;
        }
        window.showReport();
        window.appendReportLine(lines::kFound + formatCount(characters));
        appendPrices(window, characters, separators);
        if (reader)
            reader->close();
        // A total that misses a file must never pass for a whole one.
        if (!whole)
            window.appendReportLine(lines::kError);
    } catch (...) {
        reader.reset();
        window.showReport();
        // A document that cannot be counted says why, where the user can do something about it.
        try {
            throw;
        } catch (const documents::DocumentError& e) {
            if (!e.reason().empty())
                window.appendReportLine(e.reason());
        } catch (...) {
        }
        window.appendReportLine(lines::kError);
    }
    window.setProgressPosition(0);
}

} // namespace count
