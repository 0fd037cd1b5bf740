/*
 * Derives a file's expected size from the catalogue's end, the bytes per frame and the header's
 * step count.
 */
#include "contents/InfoDocument.h"

#include "file/FormatFacts.h"

namespace kvdtool {

std::optional<std::uint64_t> ImpliedSize(const kvd::KvdFile& file, const kvd::OpenReport& report) {
    // A negative count must stop here, since the cast below would make it huge.
    if (!file.valid || report.header.stepCount < 0) {
        return std::nullopt;
    }
    const std::uint64_t size =
        kvd::RecordsEnd(report.catalogue.end, file.FrameBytes(), static_cast<std::uint64_t>(report.header.stepCount));
    return size == kvd::kSaturated ? std::nullopt : std::optional<std::uint64_t>(size);
}

}  // namespace kvdtool
