#include "count/FileChoice.h"
#include "count/FilesAhead.h"
#include "count/PendingLines.h"
#include "count/Sources.h"
#include "count/TextFile.h"
#include "platform/Folder.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace count {

namespace {

// Several files, or a folder's: a line for each, their number, and their characters together.
FilesCount countFiles(Window& window, const Job& job, Pacer& pacer, const RunIo& runIo,
                      RunResult& result)
{
    // The processors a run may use, looked up once: finding them reads the control groups'
    // files, which for each file of a job would cost more than reading it.
    RunIo io = runIo;
    io.processors = processorsFor(runIo);
    // With the job's helper thread already there, reading on two threads pays for itself on
    // shorter files than when a thread must be started for it.
    io.readAheadFrom = std::min<std::int64_t>(io.readAheadFrom, 2 * io.aheadChunkSize);
    std::vector<std::int64_t> sizes;
    std::int64_t total = 0;
    for (const ChosenFile& file : job.files) {
        sizes.push_back(file.failure || file.special ? 0 : file.size);
        total += sizes.back();
    }
    pacer.setMaximum(total);
    PendingLines pending(window);
    pacer.startJob([&pending] { pending.flush(); });
    // The pacer's job ends with this one, however it ends.
    const struct JobEnd
    {
        Pacer& pacer;
        ~JobEnd() { pacer.endJob(); }
    } jobEnd{pacer};
    FilesCount count;
    std::int64_t files = 0;
    std::int64_t base = 0;
    // An archive's entries are files of the job, as a folder's are.
    const EntryLine entryLine = [&](FileCount line, bool failed) {
        if (line.characters) {
            count.characters += *line.characters;
            ++files;
        }
        if (failed)
            count.whole = false;
        pending.add(fileCountLine(line));
        result.files.push_back(std::move(line));
    };
    try {
        FilesAhead ahead(job, sizes, pacer, io);
        // One thread for every long file's reads ahead, started when the first needs it.
        std::optional<HelperThread> helper;
        const auto helperFor = [&](std::int64_t size) -> HelperThread* {
            if (size < io.readAheadFrom || processorsFor(io) < 2)
                return nullptr;
            try {
                if (!helper)
                    helper.emplace();
                return &*helper;
            } catch (const std::system_error&) {
                return nullptr;
            }
        };
        for (std::size_t i = 0; i < job.files.size(); ++i) {
            const ChosenFile& file = job.files[i];
            pacer.setBase(base);
            // A close ends a job of many files between them and within any of them.
            pacer.startSource(true);
            pacer.stepWithoutBar();
            FileCount line{file.shown, std::nullopt, {}};
            try {
                if (file.failure)
                    throw SourceError("cannot list " + file.path, *file.failure);
                if (file.special) {
                    line.reason = lines::kSkipped;
                    result.files.push_back(line);
                    pending.add(fileCountLine(line));
                    continue;
                }
                const Prepared& prepared = ahead.take(i);
                FileOutcome outcome{0, prepared.skipped};
                if (prepared.tallied) {
                    outcome.characters = joinTallies(prepared, pacer);
                } else if (!prepared.skipped) {
                    const std::unique_ptr<TextFileReader> reader = std::move(prepared.reader);
                    const ArchiveLines archive{file.shown, entryLine};
                    outcome = countOpenFile(*reader, sizes[i], pacer, io, true, file.inFolder,
                                            helperFor(sizes[i]), &archive);
                    reader->close();
                }
                if (outcome.archive) {
                    base += sizes[i];
                    continue;
                }
                if (outcome.skipped) {
                    line.reason = lines::kSkipped;
                } else {
                    line.characters = outcome.characters;
                    count.characters += outcome.characters;
                    ++files;
                }
            } catch (const RunAbandoned&) {
                throw;
            } catch (const std::exception& e) {
                line.reason = reasonOf(e);
                count.whole = false;
            }
            pending.add(fileCountLine(line));
            result.files.push_back(std::move(line));
            base += sizes[i];
        }
    } catch (...) {
        // The lines of the files counted before a failure stay in the report above it.
        pending.flush();
        throw;
    }
    pending.flush();
    pacer.endJob();
    pacer.endOfJob(total);
    result.filesCounted = files;
    window.appendReportLine(filesLine(files));
    return count;
}

} // namespace

FilesCount countFile(Window& window, Pacer& pacer, const RunIo& io,
                     std::optional<TextFileReader>& reader, RunResult& result)
{
    // Read once: the field may change while messages are handled, but the run counts the files
    // it named when the run began, and its lines name those.
    const std::vector<std::string> names = namesInField(window.fileName());
    Job job = jobOf(names, [&] {
        pacer.stepWithoutBar();
        // A large tree takes long to list: a close ends the listing as it ends the job.
        if (window.closeRequested())
            throw RunAbandoned();
    });
    // An archive of files chosen alone is a job of its entries, as a folder is.
    if (job.several || holdsArchive(job.files.front().path, pacer, io)) {
        // Its entries named below its own name, as a folder's files are among other names.
        if (!job.several) {
            std::string& shown = job.files.front().shown;
            const auto separator =
                std::find_if(shown.rbegin(), shown.rend(), platform::isPathSeparator);
            shown.erase(shown.begin(), separator.base());
        }
        job.several = true;
        return countFiles(window, job, pacer, io, result);
    }

    const ChosenFile& file = job.files.front();
    pacer.setMaximum(file.size);
    reader.emplace(file.path, readerIoOf(pacer, io));
    const FileOutcome outcome =
        countOpenFile(*reader, file.size, pacer, io, reader->isStream(), false);
    result.file = file.shown;
    window.appendReportLine(fileLine(*result.file));
    return {outcome.characters, true};
}

} // namespace count
