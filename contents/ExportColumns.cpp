// The export's columns: fixed names, a block's component names, and one per mode number and occurrence.
#include "contents/ExportColumns.h"

#include <algorithm>
#include <map>
#include <utility>

#include "contents/Names.h"

namespace kvdtool {
namespace {

// Per modal value of the block: its mode number and how many earlier values have that number.
std::vector<std::pair<std::int64_t, std::size_t>> Occurrences(const std::vector<std::int64_t>& numbers) {
    std::vector<std::pair<std::int64_t, std::size_t>> keys;
    keys.reserve(numbers.size());
    std::map<std::int64_t, std::size_t> seen;
    for (const std::int64_t number : numbers) {
        // A number not seen before starts at 0 in the map, and the post-increment hands out the
        // count before this value: 7, 9, 7 gives (7,0), (9,0), (7,1).
        keys.emplace_back(number, seen[number]++);
    }
    return keys;
}

// Null when no block supplies the body's modes. Otherwise the pointer leads into the plan and is
// good only as long as the plan's blocks stay unchanged.
const std::vector<std::int64_t>* ModesOf(const kvd::FramePlan& plan, const kvd::HostBody& body) {
    const std::size_t block = kvd::ModesSource(plan, body).block;
    return block == kvd::kNoBlock ? nullptr : &plan.blocks[block].modalIndices;
}

}  // namespace

std::string FixedColumns(bool degrees) {
    const std::string unit = degrees ? "deg" : "rad";
    return "simulation,step,time,kind,id,rel_tx,rel_ty,rel_tz,rz1_" + unit + ",rx_" + unit + ",rz2_" + unit;
}

// Without angles the degrees flag has no effect, and the orientation takes four columns instead of
// three.
std::string AbsoluteColumns(bool angles, bool degrees) {
    const std::string unit = degrees ? "deg" : "rad";
    return std::string("simulation,step,time,kind,id,x,y,z,") +
           (angles ? "rz1_" + unit + ",rx_" + unit + ",rz2_" + unit : std::string("e0,e1,e2,e3"));
}

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string field = "\"";
    for (const char c : text) {
        field += c;
        if (c == '"') {
            field += '"';
        }
    }
    return field + "\"";
}

// ShownText runs first, so the quoting is decided on the text that is really written.
std::string BlockColumns(const kvd::EntityRecord& block) {
    std::string header = "simulation,step,time,id";
    for (const std::string& component : block.componentNames) {
        header += ',';
        header += CsvField(ShownText(component));
    }
    return header;
}

bool PosesCarryModes(std::span<const kvd::HostBody> bodies) {
    // all_of is true for an empty range, so no bodies at all has to be ruled out separately.
    return !bodies.empty() &&
           std::all_of(bodies.begin(), bodies.end(), [](const kvd::HostBody& body) { return body.flexible; });
}

// Works in two passes, since a cell's column is known only once the numbers of all bodies are
// merged.
ModeColumns::ModeColumns(const kvd::FramePlan& plan, std::span<const kvd::HostBody> bodies) {
    std::vector<std::pair<std::int64_t, std::size_t>> keys;
    for (const kvd::HostBody& body : bodies) {
        if (const std::vector<std::int64_t>* modes = ModesOf(plan, body)) {
            const auto own = Occurrences(*modes);
            keys.insert(keys.end(), own.begin(), own.end());
        }
    }
    // Pairs sort by number, then by occurrence. Both unique and the binary search below depend on
    // this order.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    names.reserve(keys.size());
    for (const auto& [number, earlier] : keys) {
        names.push_back("q" + std::to_string(number) + (earlier == 0 ? "" : "_" + std::to_string(earlier + 1)));
    }
    firstCell.assign(1, 0);
    for (const kvd::HostBody& body : bodies) {
        if (const std::vector<std::int64_t>* modes = ModesOf(plan, body)) {
            const auto own = Occurrences(*modes);
            const std::size_t first = cells.size();
            for (std::size_t k = 0; k < own.size(); ++k) {
                // The search always hits, because the first pass put each of these keys into the
                // list.
                const auto column = static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), own[k]) - keys.begin());
                cells.push_back(Cell{column, k});
            }
            // Sorts only this body's cells. With columns q7, q7_2, q9, a body listing 9, 7, 7 gets
            // (column, place) cells (2,0), (0,1), (1,2), which become (0,1), (1,2), (2,0).
            std::sort(cells.begin() + static_cast<std::ptrdiff_t>(first), cells.end(),
                      [](const Cell& a, const Cell& b) { return a.column < b.column; });
        }
        // Pushed for a body without modes too, so that it gets an empty range and the later bodies
        // keep their index.
        firstCell.push_back(cells.size());
    }
    commas.assign(keys.size(), ',');
}

}  // namespace kvdtool
