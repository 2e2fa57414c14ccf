#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// Where a line of the results is printed: as the phase that gives it goes, in the summary at
// the end (without its unit), or both.
enum class Shown { Now, InSummary, NowAndInSummary };

// The benchmark's one table of results: "name: value unit" figures and "name: text" notes,
// printed as they come and, for the headline ones, again in the closing summary. The summary
// keeps the phases in the order of their summary places, each phase's lines in the order
// it gave them.
class Results
{
public:
    // Prints to out, which must outlive this.
    explicit Results(std::FILE* out = stdout) : m_out(out) {}

    // Lines from here on belong to a phase whose headline lines take this place in the summary.
    void beginPhase(int summaryPlace) { m_summaryPlace = summaryPlace; }

    // Records a figure, printed with three decimals. Throws std::logic_error for a name
    // already given: a script reading the output finds each figure by its name.
    void add(std::string name, double value, std::string unit, Shown shown = Shown::Now);
    // Records a line of text, such as a setting or why a figure is missing.
    void note(std::string name, std::string text, Shown shown = Shown::Now);
    // Prints a recorded figure again now without its unit, as the summary does, and puts it in
    // the summary: the end of a phase that sums up its own figures.
    void restate(std::string_view name);

    // A recorded figure. Throws std::out_of_range naming it when no phase has given it.
    double value(std::string_view name) const;

    void printSummary() const;

private:
    struct Figure
    {
        std::string name;
        double value;
    };
    struct SummaryLine
    {
        int place;
        std::string text;
    };

    void print(const std::string& line) const;

    std::FILE* m_out;
    std::vector<Figure> m_figures;
    std::vector<SummaryLine> m_summary;
    int m_summaryPlace = 0;
};

} // namespace bench
