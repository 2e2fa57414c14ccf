// The phases of the benchmark. A phase is a function that times one thing and adds its
// figures to the results; it joins the benchmark with one line in phases() below.
#include "Bench.h"
#include "BenchTargets.h"
#include "DocumentReads.h"
#include "Documents.h"
#include "PageCache.h"
#include "Processes.h"
#include "RawReads.h"
#include "Rss.h"
#include "Timing.h"

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace bench {

namespace {

double mebibytes(const std::string& path)
{
    return static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
}

std::string wholeMebibytes(double mib)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.0f MiB", mib);
    return text;
}

// Each text file counted by the window against a plain read of it.
void files(Bench& bench)
{
    for (const TextFile& input : bench.inputs.files()) {
        bench.window.beginPhase(input.name);
        const Alternated t = alternate(
            bench.sizes.repetitions, [&] { return rawRead(input.path); },
            [&] { return bench.window.runFile(input.path, input.expected); });
        const double mib = mebibytes(input.path);
        Results& r = bench.results;
        r.note("input_" + input.name + "_mib", wholeMebibytes(mib));
        r.add("raw_" + input.name + "_ms", t.reference * 1000, "ms");
        r.add("run_" + input.name + "_ms", t.run * 1000, "ms");
        r.add("run_" + input.name + "_gib_per_s", mib / 1024 / t.run, "GiB/s");
        r.add("max_message_gap_" + input.name + "_ms", bench.window.endPhaseMs(), "ms");
        r.add("ratio_run_vs_raw_" + input.name, t.run / t.reference, "", Shown::InSummary);
    }
}

// Each other vector target the processor supports, forced, on the same files: the best
// target's figures keep the plain names. AVX2, the vector unit most machines have, is forced
// even where it is the best; its largest gap comes with its clipboard runs
// (max_message_gap_avx2_ms).
void targets(Bench& bench)
{
    const std::vector<VectorTarget> targets = vectorTargets();
    for (const VectorTarget& target : targets) {
        const bool avx2 = target.name == "avx2";
        if (&target == &targets.front() && !avx2)
            continue;
        const ForcedTarget forced(target);
        bench.window.beginPhase(target.name);
        for (const TextFile& input : bench.inputs.files()) {
            const Alternated t = alternate(
                bench.sizes.repetitions, [&] { return rawRead(input.path); },
                [&] { return bench.window.runFile(input.path, input.expected); });
            bench.results.add("ratio_run_vs_raw_" + input.name + "_" + target.name,
                              t.run / t.reference, "", Shown::NowAndInSummary);
        }
        const double gap = bench.window.endPhaseMs();
        if (!avx2)
            bench.results.add("max_message_gap_" + target.name + "_ms", gap, "ms");
    }
    bench.results.note("kernel_target", targets.empty() ? "none" : targets.front().name);
    if (!vectorTarget("avx2"))
        bench.results.note("avx2", "skipped, this processor does not run AVX2 code");
}

// A machine busy elsewhere: two busy processes at normal priority, then niced, and the ASCII
// file counted with the helper thread and by the window's thread alone, in turn.
void loaded(Bench& bench)
{
    const TextFile& ascii = bench.inputs.file("ascii");
    BenchWindow oneThread(BenchWindow::Threads::One);
    Results& r = bench.results;
    std::vector<std::pair<std::string, double>> ratios;
    for (const bool niced : {false, true}) {
        const std::string load = niced ? "niced_load" : "loaded";
        Alternated t;
        {
            BusyLoad busy(2, niced);
            bench.window.beginPhase(load, false);
            oneThread.beginPhase(load, false);
            t = alternate(
                bench.sizes.repetitions,
                [&] { return oneThread.runFile(ascii.path, ascii.expected); },
                [&] { return bench.window.runFile(ascii.path, ascii.expected); });
        }
        r.add("run_" + load + "_ascii_ms", t.run * 1000, "ms");
        r.add("run_" + load + "_one_thread_ascii_ms", t.reference * 1000, "ms");
        r.add("max_message_gap_" + load + "_ms", bench.window.endPhaseMs(), "ms");
        r.add("max_message_gap_" + load + "_one_thread_ms", oneThread.endPhaseMs(), "ms");
        ratios.emplace_back("ratio_" + load + "_run_vs_one_thread", t.run / t.reference);
    }
    for (const auto& [name, ratio] : ratios)
        r.add(name, ratio, "", Shown::NowAndInSummary);
    r.restate("max_message_gap_loaded_ms");
}

// The whole process at its largest after every file run: the window, the blocks the inputs
// were written from and the runs' buffers, before a clipboard text exists.
void residentMemory(Bench& bench)
{
    bench.results.add("peak_rss_mib", peakRssKiB() / 1024.0, "MiB", Shown::NowAndInSummary);
}

// What one run of the largest file adds to what the process holds.
void residentMemoryOfARun(Bench& bench)
{
    const TextFile& ascii = bench.inputs.file("ascii");
    bench.window.beginPhase("rss_run");
    resetPeakRss();
    const long before = peakRssKiB();
    bench.window.runFile(ascii.path, ascii.expected);
    const long peak = peakRssKiB();
    Results& r = bench.results;
    r.add("rss_before_run_mib", before / 1024.0, "MiB");
    r.add("max_message_gap_rss_run_ms", bench.window.endPhaseMs(), "ms");
    r.add("peak_rss_mib_1gib_run", peak / 1024.0, "", Shown::InSummary);
}

// A file the phase writes for itself and removes when it is done, so the documents' gigabytes
// never lie on the disk together.
struct PhaseFile
{
    std::string path;
    ~PhaseFile() { std::filesystem::remove(path); }
};

// A document counted by the window against a reference read of it, alternating: its figures
// run_NAME_ms, REFERENCE_NAME_ms, max_message_gap_NAME_ms and ratio_NAME_vs_REFERENCE. The
// reference must hold the file in the page cache before the first run.
template <class Reference>
void timeDocument(Bench& bench, const std::string& name, const std::string& path,
                  std::int64_t expected, const std::string& referenceName, Reference reference)
{
    bench.window.beginPhase(name);
    const Alternated t = alternate(bench.sizes.repetitions, reference,
                                   [&] { return bench.window.runFile(path, expected); });
    Results& r = bench.results;
    r.add("input_" + name + "_mib", mebibytes(path), "MiB");
    r.add(referenceName + "_" + name + "_ms", t.reference * 1000, "ms");
    r.add("run_" + name + "_ms", t.run * 1000, "ms");
    r.add("max_message_gap_" + name + "_ms", bench.window.endPhaseMs(), "ms");
    r.add("ratio_" + name + "_vs_" + referenceName, t.run / t.reference, "",
          Shown::NowAndInSummary);
}

// Russian and English prose as a zip package (.docx or .odt) against inflating its entries with
// zlib alone. The .docx also gives the process's peak resident memory over its runs: the peak
// starts over once the file is written, so it holds the runs and not the writing of the text.
template <class Write>
void zipDocument(Bench& bench, const std::string& name, Write write, bool peakRss)
{
    const PhaseFile file{(bench.inputs.folder() / ("prose." + name)).string()};
    std::int64_t expected;
    {
        const Prose prose = proseOf(bench.sizes.documentText);
        expected = prose.expected;
        writeFile(file.path, write(prose));
    }
    const std::vector<ZipEntryAt> entries = zipEntries(file.path);
    rawRead(file.path);
    if (peakRss) {
        // The text and the document were built in memory; the allocator keeps what they freed
        // unless told to give it back, and the peak would be theirs.
        ::malloc_trim(0);
        resetPeakRss();
        bench.results.add("rss_before_" + name + "_runs_mib", peakRssKiB() / 1024.0, "MiB");
    }
    timeDocument(bench, name, file.path, expected, "inflate",
                 [&] { return inflateEntries(file.path, entries); });
    if (peakRss)
        bench.results.add("peak_rss_mib_" + name, peakRssKiB() / 1024.0, "MiB",
                          Shown::NowAndInSummary);
}

void docx(Bench& bench)
{
    bench.results.note("document_text_mib",
                       wholeMebibytes(static_cast<double>(bench.sizes.documentText) / (1 << 20)));
    zipDocument(bench, "docx", docxOf, true);
}

void odt(Bench& bench)
{
    zipDocument(bench, "odt", odtOf, false);
}

// The same prose as an RTF, a Word 97-2003 file, an Excel 97-2003 workbook and a PowerPoint
// 97-2003 presentation, against a raw read of each file.
template <class Write> void rawDocument(Bench& bench, const std::string& name, Write write)
{
    const PhaseFile file{(bench.inputs.folder() / ("prose." + name)).string()};
    std::int64_t expected;
    {
        const Prose prose = proseOf(bench.sizes.documentText);
        expected = prose.expected;
        writeFile(file.path, write(prose));
    }
    rawRead(file.path);
    timeDocument(bench, name, file.path, expected, "raw", [&] { return rawRead(file.path); });
}

void rtf(Bench& bench)
{
    rawDocument(bench, "rtf", rtfOf);
}

void doc(Bench& bench)
{
    rawDocument(bench, "doc", docOf);
}

void xls(Bench& bench)
{
    rawDocument(bench, "xls", xlsOf);
}

void ppt(Bench& bench)
{
    rawDocument(bench, "ppt", pptOf);
}

// English pages against Poppler extracting the same pages' text by itself.
void pdf(Bench& bench)
{
    const PhaseFile file{(bench.inputs.folder() / "prose.pdf").string()};
    const Prose lines = englishLines(bench.sizes.pdfPages * bench.sizes.pdfLinesPerPage);
    writeFile(file.path, pdfOf(lines, bench.sizes.pdfLinesPerPage));
    rawRead(file.path);
    bench.results.note("pdf_pages", std::to_string(bench.sizes.pdfPages));
    timeDocument(bench, "pdf", file.path, lines.expected, "poppler_text",
                 [&] { return popplerText(file.path, lines.expected); });
}

// A folder of files written for a phase, removed with everything in it when the phase is done.
struct PhaseFolder
{
    std::filesystem::path path;
    ~PhaseFolder() { std::filesystem::remove_all(path); }
};

// count files of size bytes each, of Russian UTF-8 prose, in a new folder; their names sort
// as they were written. Returns the count a run of the folder must report.
std::int64_t writeFiles(Bench& bench, const std::filesystem::path& folder, int count,
                        std::uint64_t size, std::vector<std::string>& paths)
{
    std::filesystem::create_directories(folder);
    std::int64_t expected = 0;
    for (int f = 0; f < count; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "%05d.txt", f);
        paths.push_back((folder / name).string());
        expected += writeText(paths.back(), bench.inputs.block("utf8"), size, true);
    }
    for (const std::string& path : paths)
        rawRead(path);
    return expected;
}

// Seconds to read every file in one thread, as rawRead reads one.
double rawReads(const std::vector<std::string>& paths)
{
    double total = 0;
    for (const std::string& path : paths)
        total += rawRead(path);
    return total;
}

// A job of many small files, a folder chosen, against cat of the same files in one process;
// and what the process holds at its largest meanwhile.
void manyFiles(Bench& bench)
{
    const PhaseFolder folder{bench.inputs.folder() / "many-files"};
    std::vector<std::string> paths;
    const std::int64_t expected =
        writeFiles(bench, folder.path, bench.sizes.smallFiles, bench.sizes.smallFileBytes, paths);
    std::vector<std::string> cat{"/bin/cat"};
    cat.insert(cat.end(), paths.begin(), paths.end());
    ::malloc_trim(0);
    resetPeakRss();
    bench.window.beginPhase("many_files");
    const Alternated t = alternate(
        bench.sizes.repetitions, [&] { return timeCommand(cat, {}, "/dev/null"); },
        [&] { return bench.window.runFile(folder.path.string(), expected); });
    Results& r = bench.results;
    r.note("many_files", std::to_string(paths.size()) + " files of " +
                             std::to_string(bench.sizes.smallFileBytes / 1024) + " KiB");
    r.add("cat_many_files_ms", t.reference * 1000, "ms");
    r.add("run_many_files_ms", t.run * 1000, "ms");
    r.add("max_message_gap_many_files_ms", bench.window.endPhaseMs(), "ms");
    r.add("ratio_many_files_vs_cat", t.run / t.reference, "", Shown::NowAndInSummary);
    r.add("peak_rss_mib_many_files", peakRssKiB() / 1024.0, "MiB", Shown::NowAndInSummary);
}

// A job of files of a MiB each against reading them one after another in one thread.
void mebibyteFiles(Bench& bench)
{
    const PhaseFolder folder{bench.inputs.folder() / "mebibyte-files"};
    std::vector<std::string> paths;
    const std::int64_t expected = writeFiles(bench, folder.path, bench.sizes.mebibyteFiles,
                                             bench.sizes.mebibyteFileBytes, paths);
    bench.window.beginPhase("files_1mib");
    const Alternated t = alternate(
        bench.sizes.repetitions, [&] { return rawReads(paths); },
        [&] { return bench.window.runFile(folder.path.string(), expected); });
    Results& r = bench.results;
    r.add("raw_files_1mib_ms", t.reference * 1000, "ms");
    r.add("run_files_1mib_ms", t.run * 1000, "ms");
    r.add("max_message_gap_files_1mib_ms", bench.window.endPhaseMs(), "ms");
    r.add("ratio_files_1mib_vs_raw", t.run / t.reference, "", Shown::NowAndInSummary);
}

// A client's zip of 200 text files, deflated, counted by the window as a job of its entries,
// against inflating those entries with zlib alone on one thread.
void zipJob(Bench& bench)
{
    const PhaseFile file{(bench.inputs.folder() / "prose-texts.zip").string()};
    std::int64_t expected;
    {
        const Prose prose = proseOf(bench.sizes.documentText);
        expected = prose.expected;
        writeFile(file.path, zipOfTexts(prose, bench.sizes.zipEntries));
    }
    bench.results.note("zip_job", std::to_string(bench.sizes.zipEntries) + " deflated .txt files");
    const std::vector<ZipEntryAt> entries = zipEntries(file.path);
    rawRead(file.path);
    timeDocument(bench, "zip_job", file.path, expected, "inflate",
                 [&] { return inflateEntries(file.path, entries); });
}

// The clipboard: from the has-text test to the last report line, against a plain read of a
// file of as many bytes as the text has units.
void clipboard(Bench& bench)
{
    const ClipboardText& text = bench.inputs.clipboard();
    const std::string& reference = bench.inputs.clipboardReference();
    bench.window.useClipboard(text.text);
    bench.window.beginPhase("clipboard");
    std::vector<double> clicks, memory;
    const Alternated t = alternate(
        bench.sizes.repetitions, [&] { return rawRead(reference); },
        [&] {
            const auto [span, click] = bench.window.runClipboard(text.expected);
            clicks.push_back(click);
            memory.push_back(memoryRead(text.text));
            return span;
        });
    Results& r = bench.results;
    r.add("raw_64mib_ms", t.reference * 1000, "ms");
    r.add("run_clipboard_ms", t.run * 1000, "ms");
    r.add("ratio_clipboard_vs_raw", t.run / t.reference, "", Shown::NowAndInSummary);
    r.add("run_clipboard_click_ms", median(clicks) * 1000, "ms");
    // The clipboard's text is UTF-16, twice the bytes of the file: what one core takes to read
    // it from memory once (a long text is measured by two).
    r.add("memory_read_clipboard_text_ms", median(memory) * 1000, "ms");
    r.add("ratio_clipboard_vs_memory_read", t.run / median(memory), "");
    r.add("max_message_gap_clipboard_ms", bench.window.endPhaseMs(), "ms");
}

// The clipboard with AVX2 forced, as the files were; its largest gap is the largest of both.
void clipboardAvx2(Bench& bench)
{
    const std::optional<VectorTarget> avx2 = vectorTarget("avx2");
    if (!avx2) {
        bench.results.note("avx2", "skipped, this processor does not run AVX2 code",
                           Shown::InSummary);
        return;
    }
    const ClipboardText& text = bench.inputs.clipboard();
    const std::string& reference = bench.inputs.clipboardReference();
    bench.window.useClipboard(text.text);
    Alternated t;
    {
        const ForcedTarget forced(*avx2);
        bench.window.beginPhase(avx2->name);
        t = alternate(
            bench.sizes.repetitions, [&] { return rawRead(reference); },
            [&] { return bench.window.runClipboard(text.expected).first; });
    }
    bench.window.endPhaseMs();
    Results& r = bench.results;
    r.add("ratio_clipboard_vs_raw_avx2", t.run / t.reference, "", Shown::NowAndInSummary);
    r.add("max_message_gap_avx2_ms", bench.window.largestGapMs(avx2->name), "ms",
          Shown::NowAndInSummary);
}

// What a user feels: a click on the count button over a page or two of Russian text, from a
// UTF-8 file and from the clipboard in turn, priced so the report runs to its total.
void clicks(Bench& bench)
{
    const std::string file = (bench.inputs.folder() / "click-utf8.txt").string();
    const std::int64_t fileExpected =
        writeText(file, bench.inputs.block("utf8"), bench.sizes.clickFileBytes, true);
    rawRead(file);
    const QString text = clipboardTextOf(bench.sizes.clickClipboardChars);
    const std::int64_t textExpected = expectedClipboardCount(text);
    bench.window.setClipboardText(text);
    bench.window.setPrice(100);
    std::vector<double> fromFile, fromClipboard, wholeFile, wholeClipboard;
    for (int c = 0; c < bench.sizes.clicks; ++c) {
        const auto [fileSpan, fileWhole] = bench.window.clickToReport(
            BenchWindow::Source::File, QString::fromStdString(file), fileExpected);
        const auto [textSpan, textWhole] =
            bench.window.clickToReport(BenchWindow::Source::Clipboard, {}, textExpected);
        fromFile.push_back(fileSpan);
        wholeFile.push_back(fileWhole);
        fromClipboard.push_back(textSpan);
        wholeClipboard.push_back(textWhole);
    }
    bench.window.setPrice(0);
    Results& r = bench.results;
    r.add("click_to_report_ms_file_100k", median(fromFile) * 1000, "ms", Shown::NowAndInSummary);
    r.add("click_to_report_ms_clipboard_100k", median(fromClipboard) * 1000, "ms",
          Shown::NowAndInSummary);
    r.add("click_whole_ms_file_100k", median(wholeFile) * 1000, "ms");
    r.add("click_whole_ms_clipboard_100k", median(wholeClipboard) * 1000, "ms");
}

// The same clicks over a .docx of as much text as the text file's: what a document adds to a
// click is opening the zip and parsing its XML.
void docxClicks(Bench& bench)
{
    const PhaseFile file{(bench.inputs.folder() / "click.docx").string()};
    const Prose prose = proseOf(bench.sizes.clickFileBytes);
    writeFile(file.path, docxOf(prose));
    rawRead(file.path);
    bench.window.setPrice(100);
    std::vector<double> spans, wholes;
    for (int c = 0; c < bench.sizes.clicks; ++c) {
        const auto [span, whole] = bench.window.clickToReport(
            BenchWindow::Source::File, QString::fromStdString(file.path), prose.expected);
        spans.push_back(span);
        wholes.push_back(whole);
    }
    bench.window.setPrice(0);
    Results& r = bench.results;
    r.add("click_to_report_ms_docx_100k", median(spans) * 1000, "ms", Shown::NowAndInSummary);
    r.add("click_whole_ms_docx_100k", median(wholes) * 1000, "ms");
}

// A file not yet read, as the first count of a file just copied from elsewhere is: the run
// and cat from the disk in turn, the file dropped from the page cache before each. A machine
// that keeps its pages (a file system in memory, say) gets no figure.
void coldFile(Bench& bench)
{
    const std::filesystem::path& folder = bench.inputs.folder();
    Results& r = bench.results;
    r.note("temp_file_system", fileSystemOf(folder));
    // The inputs written before may still be on their way to the disk: written out first, so
    // the cold reads do not share the disk with that.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            writeOut(entry.path().string());
    const std::string file = (folder / "cold-ascii.txt").string();
    const std::int64_t expected =
        writeText(file, bench.inputs.block("ascii"), bench.sizes.cold, false);
    // A run waits for the disk on the window's thread when its helper is behind, so its gaps
    // here are the disk's: kept apart from those of cached files.
    bench.window.beginPhase("cold", false);
    std::vector<double> cat, run;
    std::size_t resident = 0;
    for (int t = 0; t < bench.sizes.repetitions && resident == 0; ++t) {
        if ((resident = evictFromPageCache(file)) != 0)
            break;
        cat.push_back(timeCommand({"/bin/cat", file}, {}, "/dev/null"));
        if ((resident = evictFromPageCache(file)) != 0)
            break;
        run.push_back(bench.window.runFile(file, expected));
    }
    const double gap = bench.window.endPhaseMs();
    if (resident != 0) {
        r.note("cold_files",
               "skipped, " + std::to_string(resident) +
                   " pages of the file stayed in the page cache after fdatasync and "
                   "POSIX_FADV_DONTNEED; no cold figure",
               Shown::NowAndInSummary);
    } else {
        r.note("input_cold_ascii_mib",
               wholeMebibytes(static_cast<double>(bench.sizes.cold) / (1 << 20)));
        r.add("cat_cold_ms", median(cat) * 1000, "ms");
        r.add("run_cold_ms", median(run) * 1000, "ms");
        r.add("max_message_gap_cold_ms", gap, "ms");
        r.add("ratio_cold_run_vs_cat", median(run) / median(cat), "", Shown::NowAndInSummary);
    }
    std::filesystem::remove(file);
}

// The design a run replaces, one character at a time, against a run of the ASCII file.
void naive(Bench& bench)
{
    const TextFile& ascii = bench.inputs.file("ascii");
    std::vector<double> naive;
    for (int t = 0; t < std::min(bench.sizes.repetitions, 3); ++t)
        naive.push_back(bench.window.naive(ascii.path, bench.sizes.naive));
    const double naiveMsPerMib =
        median(naive) * 1000 / (static_cast<double>(bench.sizes.naive) / (1 << 20));
    Results& r = bench.results;
    const double runMsPerMib = r.value("run_ascii_ms") / mebibytes(ascii.path);
    r.add("naive_ascii_ms_per_mib", naiveMsPerMib, "ms");
    r.add("run_ascii_ms_per_mib", runMsPerMib, "ms");
    r.add("speedup_vs_naive", naiveMsPerMib / runMsPerMib, "", Shown::InSummary);
}

// Peers over the same files, no target: GNU wc -m, and tr piped into wc -c.
void peers(Bench& bench)
{
    const TextFile& utf8 = bench.inputs.file("utf8");
    const TextFile& ascii = bench.inputs.file("ascii");
    bench.window.beginPhase("peers");
    std::vector<double> wcM, runUtf8, trWc, runAscii;
    for (int t = 0; t < bench.sizes.repetitions; ++t) {
        wcM.push_back(shell("LC_ALL=C.UTF-8 wc -m < '" + utf8.path + "' > /dev/null"));
        runUtf8.push_back(bench.window.runFile(utf8.path, utf8.expected));
        trWc.push_back(shell("tr -d '\\r\\n ' < '" + ascii.path + "' | wc -c > /dev/null"));
        runAscii.push_back(bench.window.runFile(ascii.path, ascii.expected));
    }
    Results& r = bench.results;
    r.add("wc_m_utf8_ms", median(wcM) * 1000, "ms");
    r.add("tr_wc_ascii_ms", median(trWc) * 1000, "ms");
    r.add("max_message_gap_peers_ms", bench.window.endPhaseMs(), "ms");
    r.add("ratio_run_vs_wc_m_utf8", median(runUtf8) / median(wcM), "", Shown::InSummary);
    r.add("ratio_run_vs_tr_wc_ascii", median(runAscii) / median(trWc), "", Shown::InSummary);
}

// Start to window shown, of the program's own start-up code against a bare Qt program.
void startup(Bench& bench)
{
    const std::vector<std::string> offscreen{"QT_QPA_PLATFORM=offscreen"};
    const Alternated t = alternate(
        bench.sizes.starts,
        [&] { return timeCommand({(bench.programs / "bare_qt").string()}, offscreen); },
        [&] { return timeCommand({(bench.programs / "quorvix_startup").string()}, offscreen); });
    Results& r = bench.results;
    r.add("startup_bare_qt_ms", t.reference * 1000, "ms");
    r.note("cores", std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)));
    r.add("startup_ms", t.run * 1000, "", Shown::InSummary);
    r.add("ratio_startup_vs_bare_qt", t.run / t.reference, "", Shown::InSummary);
}

// The largest gap of every phase run on an idle machine, and where it was.
void largestGap(Bench& bench)
{
    bench.results.add("max_message_gap_ms", bench.window.maxGapMs(), "", Shown::InSummary);
    bench.results.note("max_message_gap_origin", bench.window.maxGapOrigin(), Shown::InSummary);
}

} // namespace

const std::vector<Phase>& phases()
{
    // Summary places go in tens, so a new phase's headline lines can go between two others;
    // these keep the order that scripts reading the output have always seen.
    static const std::vector<Phase> all{
        {{"ascii", "cp1251", "utf8"}, files, 10},
        {{}, targets, 120},
        {{"ascii"}, loaded, 110},
        {{"ascii", "cp1251", "utf8"}, residentMemory, 60},
        {{}, residentMemoryOfARun, 50},
        // Before the clipboard text exists, so the .docx's peak memory is the window's own.
        {{"docx"}, docx, 140},
        {{"odt"}, odt, 150},
        {{"rtf"}, rtf, 160},
        {{"doc"}, doc, 170},
        {{"xls"}, xls, 172},
        {{"ppt"}, ppt, 174},
        {{"pdf"}, pdf, 180},
        {{"many_files"}, manyFiles, 190},
        {{"files_1mib"}, mebibyteFiles, 200},
        {{"zip_job"}, zipJob, 205},
        {{"clipboard"}, clipboard, 20},
        {{}, clipboardAvx2, 130},
        {{"click"}, clicks, 90},
        {{"click", "docx"}, docxClicks, 95},
        {{"cold"}, coldFile, 100},
        {{}, naive, 70},
        {{}, peers, 30},
        {{}, startup, 80},
        {{}, largestGap, 40},
    };
    return all;
}

} // namespace bench
