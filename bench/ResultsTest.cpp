/*
 * Checks the text that Results prints and the errors it throws. Each test gives a Results the
 * stream of its own Printed, which captures output in memory, and then compares the whole text or
 * the part after a remembered length. Printed is declared before Results because the stream must
 * outlive its user.
 */
#include "Results.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace {

// What a Results printed, read back from an in-memory stream.
class Printed
{
public:
    Printed() : m_stream(::open_memstream(&m_buffer, &m_size)) {}
    ~Printed()
    {
        // Closing comes first, since fclose may still write to the buffer; the buffer belongs to
        // the caller and is freed afterwards.
        std::fclose(m_stream);
        std::free(m_buffer);
    }
    // A copy would close the same stream and free the same buffer a second time.
    Printed(const Printed&) = delete;
    Printed& operator=(const Printed&) = delete;

    std::FILE* stream() { return m_stream; }
    std::string text()
    {
        // open_memstream brings the buffer pointer and size up to date only on a flush or close.
        // The stream stays open, so text() can be called again after more output.
        std::fflush(m_stream);
        return std::string(m_buffer, m_size);
    }

private:
    // These two are declared before m_stream so that their initializers run before open_memstream
    // receives their addresses; the other order would overwrite what it stored.
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::FILE* m_stream;
};

TEST(Results, LiveLinesComeAsGivenAndTheSummaryByPhasePlaceWithoutUnits)
{
    Printed printed;
    bench::Results results(printed.stream());
    using bench::Shown;
    // The places 30, 10, 20 are deliberately out of order, so a summary in order of arrival would
    // fail.
    results.beginPhase(30);
    results.add("run_ms", 12.34567, "ms", Shown::NowAndInSummary);
    results.add("ratio_late", 0.5, "", Shown::InSummary);
    results.beginPhase(10);
    results.note("input_mib", "1024 MiB");
    results.add("ratio_early", 2, "", Shown::InSummary);
    results.note("skipped_thing", "skipped, no disk", Shown::NowAndInSummary);
    results.beginPhase(20);
    results.add("gap_ms", 4.25, "ms");
    results.restate("gap_ms");
    EXPECT_EQ(printed.text(), "run_ms: 12.346 ms\n"
                              "input_mib: 1024 MiB\n"
                              "skipped_thing: skipped, no disk\n"
                              "gap_ms: 4.250 ms\n"
                              "gap_ms: 4.250\n")
        << "a line shown only in the summary must wait for it, and a restated figure must "
           "come again without its unit";

    // The length so far marks where the live lines end, so the next check sees the summary alone.
    const std::size_t live = printed.text().size();
    results.printSummary();
    EXPECT_EQ(printed.text().substr(live), "ratio_early: 2.000\n"
                                           "skipped_thing: skipped, no disk\n"
                                           "gap_ms: 4.250\n"
                                           "run_ms: 12.346\n"
                                           "ratio_late: 0.500\n")
        << "the summary must order phases by their place and keep each phase's own order";
}

TEST(Results, AFigureIsKeptAtFullPrecisionForLaterPhases)
{
    Printed printed;
    bench::Results results(printed.stream());
    // This prints as 30.266, so the exact comparison fails if the value is ever taken from the
    // rounded text.
    results.add("run_ascii_ms", 30.26649, "ms");
    EXPECT_EQ(results.value("run_ascii_ms"), 30.26649);
}

TEST(Results, NamesAreCheckedBecauseScriptsFindFiguresByThem)
{
    Printed printed;
    bench::Results results(printed.stream());
    results.add("run_ms", 1, "ms");
    EXPECT_THROW(results.add("run_ms", 2, "ms"), std::logic_error)
        << "a figure given twice would be read twice by a script";
    // No figure of this name was added, so both lookups must throw, and restate must do so before
    // printing.
    EXPECT_THROW(results.value("raw_ms"), std::out_of_range);
    EXPECT_THROW(results.restate("raw_ms"), std::out_of_range);
    EXPECT_EQ(printed.text(), "run_ms: 1.000 ms\n") << "a refused figure must print nothing";
}

} // namespace
