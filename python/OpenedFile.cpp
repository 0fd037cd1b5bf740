// The module's file: the reader's open, with the library's list of bodies made once.
#include "python/OpenedFile.h"

#include <string_view>

#include "contents/Errors.h"
#include "contents/IndexWarning.h"
#include "contents/Names.h"
#include "contents/ReportCommon.h"

namespace kvdpython {

// Turns what the open left in the report, the stream and the plan into the texts, faults and pairs
// the module asks for. The constructor relies on the header's member order: report must exist
// before file, which is given its address, and bodies and motions are built from the finished
// file.
OpenedFile::OpenedFile(const std::string& path)
    : file(path, false, &report), bodies(file.Plan()), motions(file, bodies) {}

std::string OpenedFile::UnopenedText() const { return kvdtool::UnopenedText(file.stream); }

std::optional<kvdtool::Fault> OpenedFile::IndexEndedEarly() const {
    if (report.index.code == kvd::StopCode::None) {
        return std::nullopt;
    }
    return kvdtool::IndexEndFault(file, report);
}

std::string OpenedFile::IndexShortText() const {
    const std::string text = kvdtool::IndexShortText(file, report);
    constexpr std::string_view kLead = "warning: ";
    // Cuts the lead only at the very start, so "warning: x" gives "x", while an empty text comes
    // back unchanged.
    return text.starts_with(kLead) ? text.substr(kLead.size()) : text;
}

const char* OpenedFile::ByteOrder() const { return kvdtool::ByteOrderName(file.stream.swapBytes); }

std::vector<std::pair<std::int32_t, std::string>> OpenedFile::Markers() const {
    std::vector<std::pair<std::int32_t, std::string>> markers;
    // A null block leaves the list empty; otherwise pairs keep member order, and members sharing
    // an id stay separate.
    if (const kvd::EntityRecord* block = file.Plan().markerForce) {
        for (const kvd::EntityMember& member : block->members) {
            markers.emplace_back(member.id, kvdtool::TextOf(member.name));
        }
    }
    return markers;
}

}  // namespace kvdpython
