// The check after a read: the records read against the index, the stream's read errors, and the file's
// size and modification time against those of the open.
#include "contents/ReadFailure.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "contents/NumberFormat.h"
#include "file/ByteOrder.h"
#include "file/FormatFacts.h"

namespace kvdtool {
namespace {

constexpr const char* kChangedText = "changed while it was read";
// Words at most this far apart are read with one call, and one call reads at most kSpanBytes: copying
// the bytes between costs less than another call.
constexpr std::uint64_t kGapBytes = 4096;
constexpr std::size_t kSpanBytes = 16 * 1024;

Fault Changed(std::uint64_t offset, std::string expected, std::string found) {
    return Fault{kChangedWhileRead, offset, std::move(expected), std::move(found), kChangedText, std::nullopt, 0.0f};
}

// The framing words read again, in file order: per record the time before its data block and the step
// number after it, of the reference step's record when the read took it, and of the first and the last
// record of the read. The last one is read again after every data block of the read, so a file written
// anew before or while it was read shows there wherever its times or its layout are not the opened ones;
// the records between add nothing to that, and would cost a read call each where records lie apart.
class Framing {
public:
    Framing(const kvd::KvdFile& file, RecordsRead records) : file(file) {
        const std::size_t last = std::min(records.last, file.timeSteps.size());
        const std::size_t first = std::min(records.first, last);
        if (records.reference && !file.timeSteps.empty() && first > 0) {
            entries[count++] = 0;
        }
        if (first < last) {
            entries[count++] = first;
        }
        if (last > first + 1) {
            entries[count++] = last - 1;
        }
    }

    std::size_t Words() const { return 2 * count; }
    std::size_t Entry(std::size_t word) const { return entries[word / 2]; }
    bool IsStep(std::size_t word) const { return word % 2 == 1; }
    std::uint64_t Offset(std::size_t word) const {
        const std::uint64_t data = file.timeSteps[Entry(word)].position;
        return IsStep(word) ? kvd::SaturatingAdd(data, file.FrameBytes()) : data - kvd::kRecordTimeBytes;
    }
    // The word the open found there.
    std::uint32_t Expected(std::size_t word) const {
        const kvd::TimeStepEntry& entry = file.timeSteps[Entry(word)];
        return IsStep(word) ? static_cast<std::uint32_t>(entry.stepNumber) : std::bit_cast<std::uint32_t>(entry.time);
    }
    std::string Text(std::size_t word, std::uint32_t value) const {
        return IsStep(word) ? "step number " + std::to_string(static_cast<std::int32_t>(value))
                            : "time " + FloatText(std::bit_cast<float>(value));
    }

private:
    const kvd::KvdFile& file;
    std::array<std::size_t, 3> entries{};
    std::size_t count = 0;
};

// The first framing word that is not what the open found, read a span of nearby words at a time.
std::optional<Fault> FramingFault(kvd::KvdFile& file, RecordsRead records) {
    const Framing framing(file, records);
    unsigned char buffer[kSpanBytes];
    const std::size_t words = framing.Words();
    for (std::size_t w = 0; w < words;) {
        const std::uint64_t begin = framing.Offset(w);
        std::uint64_t end = begin + kvd::kWordBytes;
        std::size_t past = w + 1;
        for (; past < words; ++past) {
            const std::uint64_t next = framing.Offset(past);
            if (next < end || next - end > kGapBytes || next + kvd::kWordBytes - begin > kSpanBytes) {
                break;
            }
            end = next + kvd::kWordBytes;
        }
        const auto span = static_cast<std::size_t>(end - begin);
        const std::size_t got = file.stream.ReadAt(begin, buffer, span);
        for (std::size_t k = w; k < past; ++k) {
            const std::uint64_t at = framing.Offset(k);
            const std::size_t within = static_cast<std::size_t>(at - begin);
            const std::uint32_t expected = framing.Expected(k);
            if (within + kvd::kWordBytes > got) {
                return Changed(at, framing.Text(k, expected), "the end of the file");
            }
            const std::uint32_t found = kvd::LoadWord(buffer + within, file.stream.swapBytes);
            if (found != expected) {
                return Changed(at, framing.Text(k, expected), framing.Text(k, found));
            }
        }
        w = past;
    }
    return std::nullopt;
}

}  // namespace

ReadFailure::ReadFailure(std::string path, Fault fault, int error)
    : std::runtime_error(fault.message), path(std::move(path)), fault(std::move(fault)), error(error) {}

void ThrowIfChanged(kvd::KvdFile& file, RecordsRead records) {
    // The records first: a change they show is confirmed or explained by the size and time read after.
    const std::optional<Fault> framing = FramingFault(file, records);
    if (const int error = file.stream.ReadError(); error != 0) {
        throw ReadFailure(file.stream.path, Fault{kReadFailed, 0, "a read of the file", std::strerror(error),
                                                  std::strerror(error), std::nullopt, 0.0f},
                          error);
    }
    const std::uint64_t needed =
        file.timeSteps.empty() ? 0 : kvd::SaturatingAdd(file.timeSteps.back().position, file.FrameBytes());
    const kvd::KvdStream::Look now = file.stream.Now();
    if (now.size < needed) {
        throw ReadFailure(file.stream.path, Changed(now.size, std::to_string(needed) + " bytes, to the end of the index",
                                                    std::to_string(now.size) + " bytes"));
    }
    if (now.modified) {
        throw ReadFailure(file.stream.path,
                          Changed(0, "the file as it was opened", "a write since: its modification time moved"));
    }
    if (framing) {
        throw ReadFailure(file.stream.path, *framing);
    }
}

void ThrowChanged(const kvd::KvdFile& file, std::uint64_t offset, std::string expected, std::string found) {
    throw ReadFailure(file.stream.path, Changed(offset, std::move(expected), std::move(found)));
}

void ThrowIfReplaced(const kvd::KvdFile& file) {
    struct stat opened {};
    struct stat named {};
    if (file.stream.handle == nullptr || fstat(fileno(file.stream.handle), &opened) != 0) {
        return;
    }
    if (stat(file.stream.path.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        throw ReadFailure(file.stream.path, Changed(0, "the file the path named at the open", "another file, or none"));
    }
}

}  // namespace kvdtool
