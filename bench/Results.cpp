/*
 * Collects named figures and text notes, and prints each line at once, holds it for the closing
 * summary, or does both. Summary lines are stored as finished text with the phase place current at
 * that moment, so beginPhase has to come before the lines it covers. Figures are also stored as
 * raw doubles, which value() and restate() look up by name.
 */
#include "Results.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace bench {

namespace {

std::string figureLine(const std::string& name, double value, const std::string& unit)
{
    char number[64];
    std::snprintf(number, sizeof number, "%.3f", value);
    return name + ": " + number + (unit.empty() ? "" : " " + unit);
}

} // namespace

void Results::print(const std::string& line) const
{
    std::fprintf(m_out, "%s\n", line.c_str());
    // A run of minutes is followed as it goes, and a failure later keeps what came before.
    std::fflush(m_out);
}

void Results::add(std::string name, double value, std::string unit, Shown shown)
{
    // Checked before anything is printed or stored, so a refused figure leaves no trace. Only
    // figures are compared; notes are not in this list.
    if (std::any_of(m_figures.begin(), m_figures.end(),
                    [&](const Figure& f) { return f.name == name; }))
        throw std::logic_error("the figure " + name + " is given twice");
    if (shown != Shown::InSummary)
        print(figureLine(name, value, unit));
    if (shown != Shown::Now)
        m_summary.push_back({m_summaryPlace, figureLine(name, value, "")});
    // The name is moved from last because both figureLine calls above still read it.
    m_figures.push_back({std::move(name), value});
}

void Results::note(std::string name, std::string text, Shown shown)
{
    const std::string line = name + ": " + text;
    if (shown != Shown::InSummary)
        print(line);
    if (shown != Shown::Now)
        m_summary.push_back({m_summaryPlace, line});
}

void Results::restate(std::string_view name)
{
    // value() throws for an unknown name here, before a line is printed or added.
    const std::string line = figureLine(std::string(name), value(name), "");
    print(line);
    m_summary.push_back({m_summaryPlace, line});
}

double Results::value(std::string_view name) const
{
    const auto found = std::find_if(m_figures.begin(), m_figures.end(),
                                    [&](const Figure& f) { return f.name == name; });
    if (found == m_figures.end())
        throw std::out_of_range("no figure " + std::string(name) + " has been given");
    return found->value;
}

void Results::printSummary() const
{
    std::vector<SummaryLine> lines = m_summary;
    // Stability keeps lines of equal place in the order they were added; phases begun as 30, 10,
    // 20 come out as 10, 20, 30.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const SummaryLine& a, const SummaryLine& b) { return a.place < b.place; });
    for (const SummaryLine& line : lines)
        print(line.text);
}

} // namespace bench
