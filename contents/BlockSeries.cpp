// A block's values over time: runs of steps read in one call, each step decoded by the reader's rule.
#include "contents/BlockSeries.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "contents/ReadFailure.h"
#include "file/ByteOrder.h"
#include "file/FormatFacts.h"
#include "file/MemberDecode.h"
#include "records/RangeRuns.h"
#include "records/SimulationEntry.h"

namespace kvdtool {
namespace {

// Reads one block's bytes at chosen index entries and turns them into a flat table of floats, by
// step, member and component. The constructor works out from the plan what each component is used
// for. Read checks the entries, has Shape lay out the decoding buffers, and lets Steps::Run pass
// each step's bytes to Decode. ReadSimulations translates simulations into entries, calls Read and
// then moves the rows to their places. The buffers are reused from call to call, so one series
// serves one thread at a time.
const kvd::EntityRecord& BlockOf(const kvd::KvdFile& file, std::size_t block) {
    if (block >= file.entities.size()) {
        throw std::out_of_range("no block " + std::to_string(block) + " in a catalogue of " +
                                std::to_string(file.entities.size()));
    }
    return file.entities[block];
}

}  // namespace

// Members are initialised in the order the class declares them, so BlockOf rejects a bad index
// before the plan is indexed with it. The file, its entity and its plan are held by reference and
// must outlive the series.
BlockSeries::BlockSeries(kvd::KvdFile& kvdFile, std::size_t block)
    : file(kvdFile),
      entity(BlockOf(kvdFile, block)),
      plan(kvdFile.Plan().blocks[block]),
      members(entity.members.size()),
      components(entity.componentNames.size()),
      blockBytes(kvd::SaturatingMultiply(plan.memberBytes, members)),
      uses(components, ComponentUse::Stored),
      fields(components, 0) {
    // A block of neither kind keeps every component as Stored with field 0.
    if (plan.kind == kvd::BlockPlan::Decoded) {
        for (std::uint8_t slot = 0; slot < kvd::kPoseFields; ++slot) {
            if (plan.poseSources[slot] != kvd::kNoComponent) {
                const auto k = static_cast<std::size_t>(plan.poseSources[slot]);
                uses[k] = ComponentUse::Pose;
                fields[k] = slot;
            }
        }
        for (const kvd::ModalRun& run : plan.modalRuns) {
            for (std::size_t k = run.first; k < run.first + run.count; ++k) {
                uses[k] = ComponentUse::Modal;
                // The order here is the order of member.modalValues in Decode: runs of 2 from
                // component 7 and 1 from component 12 give 7, 8, 12.
                modalComponents.push_back(k);
            }
        }
    } else if (plan.kind == kvd::BlockPlan::MarkerForce) {
        for (std::uint8_t slot = 0; slot < kvd::kForceFields; ++slot) {
            if (plan.forceSources[slot] != kvd::kNoComponent) {
                const auto k = static_cast<std::size_t>(plan.forceSources[slot]);
                uses[k] = slot < kvd::kMomentX ? ComponentUse::Force : ComponentUse::Moment;
                // Forces and moments each count their axes from 0, so slot 4, the second moment,
                // becomes field 1.
                fields[k] = static_cast<std::uint8_t>(slot % 3);
            }
        }
    }
}

// Laid out at the first read of a step, so a catalogue that announces more than any step holds costs nothing:
// once a step is read, its block's bytes are in the file.
void BlockSeries::Shape() {
    if (plan.kind == kvd::BlockPlan::Decoded && decoded.size() != members) {
        kvd::MemberValues member;
        // Every member starts as a copy of this one, so its modal values have their full length
        // before the first step is decoded.
        member.modalIndices = plan.modalIndices;
        member.modalValues.resize(plan.modalIndices.size());
        decoded.assign(members, member);
    } else if (plan.kind == kvd::BlockPlan::MarkerForce && forces.size() != members) {
        forces.resize(members);
        moments.resize(members);
    }
}

// Needs Shape to have run, since the decoders write a whole step into decoded, or into forces and
// moments, and out must have room for members * components floats.
template <class Words>
inline void BlockSeries::Decode(const unsigned char* bytes, float* out) {
    // Every component as stored, then the fields the reader decodes put in place from its own decoding.
    Words::Copy(bytes, members * components, reinterpret_cast<unsigned char*>(out));
    if (plan.kind == kvd::BlockPlan::Decoded) {
        kvd::DecodeMembers<Words>(bytes, members, plan, decoded.data());
        for (std::size_t j = 0; j < members; ++j) {
            const kvd::MemberValues& member = decoded[j];
            // Listed in slot order, because the same slot picks the value here and its component
            // in poseSources.
            const float pose[] = {member.x, member.y, member.z, member.e0, member.e1, member.e2, member.e3};
            float* row = out + j * components;
            for (std::uint8_t slot = 0; slot < kvd::kPoseFields; ++slot) {
                if (plan.poseSources[slot] != kvd::kNoComponent) {
                    // Only the component the plan names for the slot is overwritten; another one
                    // of the same name keeps its stored float.
                    row[plan.poseSources[slot]] = pose[slot];
                }
            }
            for (std::size_t m = 0; m < modalComponents.size(); ++m) {
                row[modalComponents[m]] = member.modalValues[m];
            }
        }
    } else if (plan.kind == kvd::BlockPlan::MarkerForce) {
        kvd::DecodeForces<Words>(bytes, members, plan, forces.data(), moments.data());
        for (std::size_t j = 0; j < members; ++j) {
            const float values[] = {forces[j].x, forces[j].y, forces[j].z, moments[j].x, moments[j].y, moments[j].z};
            float* row = out + j * components;
            for (std::uint8_t slot = 0; slot < kvd::kForceFields; ++slot) {
                if (plan.forceSources[slot] != kvd::kNoComponent) {
                    row[plan.forceSources[slot]] = values[slot];
                }
            }
        }
    }
}

// The runs of the block's bytes at the entries, each read with one call and every step decoded, for one
// way of reading the file's words.
struct BlockSeries::Steps {
    template <class Words>
    [[gnu::always_inline]] static void Run(BlockSeries& series, std::span<const std::size_t> entries, float* out) {
        const std::size_t stepValues = series.members * series.components;
        const auto start = [&](std::size_t n) {
            return kvd::SaturatingAdd(series.file.timeSteps[entries[n]].position, series.plan.offset);
        };
        const auto bytes = [&](std::size_t) { return series.blockBytes; };
        // Inlined, so that the decoding of the words is compiled for this loop's way of reading them.
        const auto decode = [&](std::size_t n, const unsigned char* at) __attribute__((always_inline)) {
            // n is the place in the request, not the entry number, so unordered or repeated
            // entries still land in the order the caller gave.
            series.Decode<Words>(at, out + n * stepValues);
        };
        kvd::ReadRuns(series.file.stream, series.buffer, entries.size(), start, bytes, decode);
    }
};

void BlockSeries::Read(std::span<const std::size_t> entries, std::vector<float>& out) {
    // All entries are checked before out is resized, so a bad one throws with the caller's values
    // untouched.
    for (const std::size_t e : entries) {
        if (e >= file.timeSteps.size()) {
            throw std::out_of_range("no index entry " + std::to_string(e) + " in an index of " +
                                    std::to_string(file.timeSteps.size()));
        }
    }
    const std::size_t stepValues = members * components;
    out.resize(entries.size() * stepValues);
    if (stepValues > 0 && !entries.empty()) {
        Shape();
        // The way of reading words is chosen once per call from the file's byte order, and the
        // whole loop then runs in that form.
        kvd::LoopFor<Steps, BlockSeries&, std::span<const std::size_t>, float*>(kvd::WordPathOf(file.stream.swapBytes))(
            *this, entries, out.data());
    }
    // The lowest and the highest entry read are checked as the ends of the read.
    const auto [lowest, highest] = std::minmax_element(entries.begin(), entries.end());
    // The range excludes its end: entries 5, 3, 9 give 3 and 10. With no entries both iterators
    // are the end and must not be dereferenced, which the condition prevents.
    ThrowIfChanged(file, stepValues == 0 || entries.empty() ? RecordsRead{} : RecordsRead{*lowest, *highest + 1});
}

void BlockSeries::ReadSimulations(std::size_t first, std::size_t count, std::vector<float>& out) {
    // Entry 0 is the reference step, so an index of 11 entries has 10 simulations. An empty index
    // is handled apart because 0 - 1 would wrap.
    const std::size_t simulations = file.timeSteps.empty() ? 0 : file.timeSteps.size() - 1;
    // Subtracting after first has been checked avoids the overflow that first + count could have.
    // Of 10 simulations, first 8 and count 3 fails as 3 > 2.
    if (first > simulations || count > simulations - first) {
        throw std::out_of_range("no simulations " + std::to_string(first) + " to " + std::to_string(first + count) +
                                " of " + std::to_string(simulations));
    }
    // Entries the file has a time for are read; a simulation of none keeps its place, as NaN.
    std::vector<std::size_t> entries;
    // rows[n] is the place in the window of the n-th entry read. It ascends, so it is never below
    // n.
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = kvd::SimulationEntry(file, first + i);
        if (entry < file.timeSteps.size()) {
            entries.push_back(entry);
            rows.push_back(i);
        }
    }
    Read(entries, out);
    const std::size_t stepValues = members * components;
    // Read left one packed row per found entry; growing the vector keeps those and fills only the
    // new places with NaN.
    out.resize(count * stepValues, std::numeric_limits<float>::quiet_NaN());
    // Goes from the last row down so that no row is overwritten before it has moved. With 4
    // simulations and no time for the second, rows is 0, 2, 3: row 2 moves to 3, row 1 to 2, and
    // row 1 stays NaN.
    for (std::size_t n = rows.size(); n-- > 0;) {
        // A row already in place must be skipped, as the fill below would wipe it.
        if (rows[n] != n) {
            std::copy_n(out.begin() + static_cast<std::ptrdiff_t>(n * stepValues), stepValues,
                        out.begin() + static_cast<std::ptrdiff_t>(rows[n] * stepValues));
            // The place just left is either filled by a lower row later in the loop or belongs to
            // a simulation without an entry.
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(n * stepValues), stepValues,
                        std::numeric_limits<float>::quiet_NaN());
        }
    }
}

void BlockSeries::PoseOf(std::span<const float> row, float (&pose)[kvd::kPoseFields]) const {
    for (std::uint8_t slot = 0; slot < kvd::kPoseFields; ++slot) {
        // The pose sources count only for a decoded block; a row of any other kind gives seven
        // zeros.
        const std::int64_t source = plan.kind == kvd::BlockPlan::Decoded ? plan.poseSources[slot] : kvd::kNoComponent;
        pose[slot] = source == kvd::kNoComponent ? 0.0f : row[static_cast<std::size_t>(source)];
    }
}

}  // namespace kvdtool
