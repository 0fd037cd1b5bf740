// The reader's stop reasons as findings: in words, at their offsets.
#include "contents/Fault.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <utility>

#include "file/FormatFacts.h"

namespace kvdtool {
namespace {

// Turns the reader's stop reasons into faults and gathers faults in a counted, capped collection.
// A stop in the header or catalogue goes through RefusalFault, which has an answer for any code; a
// stop in the index walk goes through IndexEndFault, which may have none. Findings takes faults
// singly or merges another collection, and goes on counting after the cap has ended the keeping,
// so its totals stay exact.
const char* kRefused = "the plug-in refuses to open the file";

// The block whose counts hold offset: the last one that starts at or before it.
std::size_t BlockAt(const kvd::CatalogueReport& catalogue, std::uint64_t offset) {
    // Block 0 is also the answer when no block starts at or before offset.
    std::size_t block = 0;
    for (std::size_t i = 0; i < catalogue.blocks.size(); ++i) {
        const std::uint64_t start = catalogue.blocks[i].typeCode;
        // A start of 0 has to be skipped, since it would pass the second test for any offset. With
        // starts 40, 100 and 0 and offset 120 the result is block 1, not block 2.
        if (start != 0 && start <= offset) {
            block = i;
        }
    }
    return block;
}

}  // namespace

void Findings::Add(Fault fault) {
    // The code is looked up before fault is moved from. The count then includes this finding: with
    // a cap of 2 the second is kept and the third only counted.
    std::uint64_t& count = counts[fault.code];
    ++count;
    ++total;
    if (maxPerCode == 0 || count <= maxPerCode) {
        kept.push_back(std::move(fault));
    }
}

void Findings::Append(const Findings& later) {
    std::map<std::string, std::uint64_t> earlier;  // per code, the later part's findings before this one
    for (const Fault& fault : later.kept) {
        // The zero-based place this finding would have had if added here directly. With a cap of
        // 20, 18 counted here and 5 kept in later, places 18 and 19 are kept and 20 to 22 dropped.
        // This equals adding one by one as long as later was built with a cap no smaller than this
        // one.
        const std::uint64_t place = counts[fault.code] + earlier[fault.code]++;
        if (maxPerCode == 0 || place < maxPerCode) {
            kept.push_back(fault);
        }
    }
    // Added only after the loop, because the places above are reckoned from the counts as they
    // stood before the merge.
    for (const auto& [code, count] : later.counts) {
        counts[code] += count;
    }
    total += later.total;
}

std::vector<Fault> Findings::Listed() const {
    // Sorts a copy, so kept itself stays in the order the findings were made.
    std::vector<Fault> listed = kept;
    std::stable_sort(listed.begin(), listed.end(), [](const Fault& a, const Fault& b) { return a.offset < b.offset; });
    return listed;
}

Fault RefusalFault(const kvd::OpenReport& report) {
    const kvd::StopReason& stop = report.catalogue.stop;
    const std::string field = stop.field;
    const std::string found = std::to_string(stop.found);
    switch (stop.code) {
        case kvd::StopCode::FileUnopened:
            return {"CANNOT_OPEN", 0, "a file kvd can read", "a file that cannot be opened",
                    "the file cannot be opened"};
        case kvd::StopCode::VersionShort:
            return {"NOT_KVD", 0, "version word 2 or 3 in either byte order", found + " bytes in all",
                    "not a Kvd file: the probe refuses it"};
        case kvd::StopCode::NotVersion: {
            char word[32];
            // Padded to eight hex digits, so a word of 5 reads 0x00000005; ten characters and the
            // terminator fit the buffer.
            std::snprintf(word, sizeof word, "0x%08" PRIx32, report.header.firstWord);
            return {"NOT_KVD", 0, "version word 2 or 3 in either byte order", word,
                    "not a Kvd file: the probe refuses it"};
        }
        case kvd::StopCode::HeaderShort:
            return {"HEADER_SHORT", stop.offset, "a " + std::to_string(kvd::kHeaderBytes) + "-byte header",
                    found + " bytes in all", "the file ends inside its header"};
        case kvd::StopCode::CountNegative:
            return {"CATALOGUE_NEGATIVE", stop.offset, field + " >= 0", found,
                    "a negative " + field + " in the catalogue: " + kRefused};
        case kvd::StopCode::CountOverruns:
            return {"CATALOGUE_OVERRUN", stop.offset,
                    "a " + field + " of at most " + std::to_string(stop.expected) + ", what the rest of the file holds",
                    field + " " + found, "the catalogue's " + field + " overruns the file: " + kRefused};
        case kvd::StopCode::CountsCut:
            // The stop gives only an offset, so BlockAt works out which block's counts were cut.
            return {"CATALOGUE_OVERRUN", stop.offset,
                    "the counts of block " + std::to_string(BlockAt(report.catalogue, stop.offset)),
                    "end of file after " + found + " bytes",
                    std::string("the file ends inside the catalogue's counts section: ") + kRefused};
        case kvd::StopCode::NamesOverrun:
            return {"CATALOGUE_OVERRUN", stop.offset, std::to_string(stop.expected) + " bytes of names",
                    found + " bytes left in the file",
                    std::string("the catalogue's names section runs past the end of the file: ") + kRefused};
        case kvd::StopCode::StepCountNegative:
            return {"STEP_COUNT_NEGATIVE", stop.offset, "stepCount >= 0", found,
                    std::string("a negative step count: ") + kRefused};
        // These codes do not explain a refusal and share the general answer below. They are listed
        // instead of using default, so a compiler that checks switch coverage can point out a new
        // code.
        case kvd::StopCode::None:
        case kvd::StopCode::FileEnds:
        case kvd::StopCode::RecordTruncated:
        case kvd::StopCode::StepNumberWrong:
            break;
    }
    return {"OPEN_REFUSED", kvd::kHeaderBytes, "a catalogue the plug-in accepts", "a refusal kvd cannot explain",
            kRefused};
}

std::optional<Fault> IndexEndFault(const kvd::KvdFile& file, const kvd::OpenReport& report) {
    const std::size_t indexed = file.timeSteps.size();
    const kvd::StopReason& stop = report.index;
    const std::uint64_t size = report.header.fileSize;
    // Where the indexed records end, which is where the first record outside the index starts.
    const std::uint64_t end = kvd::RecordsEnd(report.catalogue.end, file.FrameBytes(), indexed);
    const std::string announced = std::to_string(report.header.stepCount) + " announced";
    // Records are numbered from 0, so with 5 indexed, record 5 is the sixth and the first one left
    // out.
    const std::string record = "record " + std::to_string(indexed);
    switch (stop.code) {
        case kvd::StopCode::FileEnds:
            return Fault{"STEPS_MISSING", stop.offset, announced + " steps",
                         std::to_string(indexed) + " records in the file",
                         "the file ends after " + std::to_string(indexed) + " of the " + announced + " steps"};
        case kvd::StopCode::RecordTruncated:
            return Fault{"RECORD_TRUNCATED", stop.offset, std::to_string(stop.expected) + " bytes of " + record,
                         std::to_string(stop.found) + " bytes to the end of the file",
                         "the file ends inside " + record + ": the index stops there, with " + std::to_string(indexed) +
                             " of the " + announced + " steps"};
        case kvd::StopCode::StepNumberWrong:
            return Fault{"STEP_NUMBER_WRONG", stop.offset, "step number " + std::to_string(stop.expected),
                         "step number " + std::to_string(stop.found),
                         record + " (from offset " + std::to_string(end) +
                             ") carries another step number: the index stops there, with " + std::to_string(indexed) +
                             " of the " + announced + " steps"};
        default:
            break;
    }
    // Here the walk was not cut short by one of the stops above, and stop.offset serves as the end
    // of the last record. With offset 1000 and size 1012 the finding tells of 12 more bytes; the
    // test also keeps the unsigned subtraction from wrapping.
    if (size > stop.offset) {
        return Fault{"TRAILING_BYTES", stop.offset, "the file to end at offset " + std::to_string(stop.offset),
                     std::to_string(size - stop.offset) + " more bytes",
                     "bytes after the last of the " + announced + " steps: they are never read"};
    }
    return std::nullopt;
}

}  // namespace kvdtool
