// The simulations an export shows, in pieces that worker threads make and that are written in index order:
// each piece a window of simulations, read as the runs of consecutive simulations in the time range.
#pragma once

#include <algorithm>
#include <cstddef>

#include "contents/HostValues.h"
#include "contents/OrderedWork.h"
#include "contents/Printer.h"
#include "file/KvdFile.h"
#include "tools/kvd/ExportOptions.h"
#include "tools/kvd/Output.h"
#include "tools/kvd/Progress.h"

namespace kvdtool {

// run(first, count) for each run of consecutive simulations in [first, last) whose times are in range.
template <typename Run>
void EachRunInRange(const kvd::KvdFile& file, const TimeRange& range, std::size_t first, std::size_t last, Run&& run) {
    std::size_t begin = first;
    while (begin < last) {
        while (begin < last && !range.Holds(file.timeSteps[begin + 1].time)) {
            ++begin;
        }
        std::size_t end = begin;
        while (end < last && range.Holds(file.timeSteps[end + 1].time)) {
            ++end;
        }
        if (end > begin) {
            run(begin, end - begin);
        }
        begin = end;
    }
}

// Writes the simulations in range, perPiece of them to a window, on threads workers (0 or 1: the calling
// thread): make(worker, first, count, printer) formats a run with the printer of the form asked for, which
// goes on inside the document's list of simulations in JSON. Windows without a simulation in range are not
// made at all. Answers whether any simulation was written.
template <typename Make>
bool WriteSimulations(const kvd::KvdFile& file, const ExportOptions& options, std::size_t perPiece, unsigned workers,
                      Output& out, Progress& progress, Make&& make) {
    const std::size_t count = SimulationCount(file);
    bool written = false;
    OrderedWork work(workers > 1 ? workers : 0, [&out](std::string_view text) { out.Write(text); });
    for (std::size_t first = 0; first < count; first += perPiece) {
        const std::size_t last = std::min(count, first + perPiece);
        bool any = false;
        EachRunInRange(file, options.range, first, last, [&any](std::size_t, std::size_t) { any = true; });
        if (!any) {
            progress.Update(last);
            continue;
        }
        const bool nothingBefore = !written;
        written = true;
        work.Add(
            [&, first, last, nothingBefore](unsigned worker, TextBuffer& text) {
                const auto each = [&](auto& printer) {
                    EachRunInRange(file, options.range, first, last, [&](std::size_t from, std::size_t runCount) {
                        make(worker, from, runCount, printer);
                    });
                };
                if (options.Json()) {
                    JsonPrinter printer(text, {});
                    printer.Resume(true, Layout::Lines, nothingBefore);
                    each(printer);
                } else {
                    TextPrinter printer(text, {});
                    each(printer);
                }
            },
            [&progress, last] { progress.Update(last); });
    }
    work.Finish();
    return written;
}

}  // namespace kvdtool
