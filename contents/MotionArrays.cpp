// The readers of contents/ run over every simulation in pieces, their answers copied into rows.
#include "contents/MotionArrays.h"

#include <algorithm>
#include <limits>

#include "contents/AbsolutePoses.h"
#include "contents/BlockSeries.h"
#include "contents/HostValues.h"
#include "contents/MarkerForces.h"
#include "contents/ReadFailure.h"
#include "records/HostHistory.h"
#include "records/SimulationEntry.h"

namespace kvdtool {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
// Simulations read per piece of a body's history, which bounds what the piece holds.
constexpr std::size_t kPiece = 1024;
// Values a piece of a block's history holds.
constexpr std::size_t kBlockPiece = 1024 * 1024;

const std::vector<std::int64_t> kNoModes;

void Fill(float* out, std::size_t count) { std::fill(out, out + count, kNan); }

void Put(float* out, const float* values, std::size_t count) { std::copy(values, values + count, out); }

// Modal values into a row of count, NaN when there are none or not as many.
void PutModes(float* row, std::size_t count, const kvd::MemberValues* values) {
    if (values != nullptr && values->modalValues.size() == count) {
        Put(row, values->modalValues.data(), count);
    } else {
        Fill(row, count);
    }
}

void FillRow(const MotionArrays& out, std::size_t row) {
    Fill(out.translation + 3 * row, 3);
    Fill(out.rotation + 3 * row, 3);
    if (out.parameters != nullptr) {
        Fill(out.parameters + 4 * row, 4);
    }
    if (out.modes != nullptr) {
        Fill(out.modes + out.modeCount * row, out.modeCount);
    }
}

}  // namespace

const std::vector<std::int64_t>& HostModeNumbers(const kvd::FramePlan& plan, const kvd::HostBody& body) {
    const std::size_t block = kvd::ModesSource(plan, body).block;
    return block == kvd::kNoBlock ? kNoModes : plan.blocks[block].modalIndices;
}

const std::vector<std::int64_t>& OwnModeNumbers(const kvd::FramePlan& plan, const kvd::HostBody& body) {
    return body.flexible ? plan.blocks[body.block].modalIndices : kNoModes;
}

void ReadHostMotion(kvd::KvdFile& file, const kvd::HostBody& body, const MotionArrays& out) {
    kvd::HostHistory history(file);
    std::vector<kvd::SimulationRecords> records;
    const std::size_t count = SimulationCount(file);
    for (std::size_t first = 0; first < count; first += kPiece) {
        const std::size_t pieceCount = std::min(kPiece, count - first);
        history.Read({&body, 1}, first, pieceCount, records);
        ThrowIfChanged(file, {first + 1, first + pieceCount + 1, true});
        for (std::size_t i = 0; i < pieceCount; ++i) {
            const std::size_t row = first + i;
            const kvd::SimulationRecords& simulation = records[i];
            if (!simulation.found) {
                FillRow(out, row);
                continue;
            }
            Put(out.translation + 3 * row, simulation.records[0].translation, 3);
            Put(out.rotation + 3 * row, simulation.records[0].angles, 3);
            if (out.modes != nullptr) {
                PutModes(out.modes + out.modeCount * row, out.modeCount, simulation.modes[0]);
            }
        }
    }
}

void ReadAbsoluteMotion(kvd::KvdFile& file, const kvd::HostBody& body, const MotionArrays& out) {
    AbsolutePoses poses(file);
    std::vector<SimulationPoses> read;
    const std::size_t count = SimulationCount(file);
    for (std::size_t first = 0; first < count; first += kPiece) {
        const std::size_t pieceCount = std::min(kPiece, count - first);
        poses.Read({&body, 1}, first, pieceCount, read);
        for (std::size_t i = 0; i < pieceCount; ++i) {
            const std::size_t row = first + i;
            const SimulationPoses& simulation = read[i];
            if (!simulation.found) {
                FillRow(out, row);
                continue;
            }
            const AbsolutePose& pose = simulation.poses[0];
            Put(out.translation + 3 * row, pose.position, 3);
            Put(out.rotation + 3 * row, pose.angles, 3);
            if (out.parameters != nullptr) {
                Put(out.parameters + 4 * row, pose.parameters, 4);
            }
            if (out.modes != nullptr) {
                PutModes(out.modes + out.modeCount * row, out.modeCount, &simulation.values[0]);
            }
        }
    }
}

std::vector<std::size_t> ModeSources(const BodyList& bodies) {
    std::vector<std::size_t> sources;
    for (std::size_t b = 0; b < bodies.Size(); ++b) {
        if (bodies.ModesSource(b) == b) {
            sources.push_back(b);
        }
    }
    return sources;
}

void ReadEveryHostMotion(kvd::KvdFile& file, const BodyList& bodies, float* translation, float* rotation,
                         std::span<const std::size_t> sources, std::span<float* const> modes) {
    const std::size_t count = SimulationCount(file);
    const std::size_t width = bodies.Size();
    SimulationValues values;
    for (std::size_t i = 0; i < count; ++i) {
        ReadSimulation(file, i, values);
        // The data sets hand over every body or, when a step or the reference step is missing, none.
        const bool complete = values.bodies.size() == width;
        for (std::size_t b = 0; b < width; ++b) {
            float* t = translation + 3 * (i * width + b);
            float* r = rotation + 3 * (i * width + b);
            if (complete) {
                Put(t, values.bodies[b].translation, 3);
                Put(r, values.bodies[b].angles, 3);
            } else {
                Fill(t, 3);
                Fill(r, 3);
            }
        }
        for (std::size_t k = 0; k < sources.size() && k < modes.size(); ++k) {
            const std::size_t modeCount = file.Plan().blocks[bodies.At(sources[k]).block].modalIndices.size();
            const BodyValues* body = complete ? &values.bodies[sources[k]] : nullptr;
            float* row = modes[k] + modeCount * i;
            if (body != nullptr && body->modalFound && body->modalValues.size() == modeCount) {
                Put(row, body->modalValues.data(), modeCount);
            } else {
                Fill(row, modeCount);
            }
        }
    }
}

void ReadBlockValues(kvd::KvdFile& file, std::size_t block, float* out) {
    BlockSeries series(file, block);
    const std::size_t width = series.Members() * series.Components();
    const std::size_t count = SimulationCount(file);
    // Pieces of about kBlockPiece values, at least a simulation each.
    const std::size_t piece = std::max<std::size_t>(1, kBlockPiece / std::max<std::size_t>(width, 1));
    std::vector<std::size_t> entries;
    std::vector<std::size_t> rows;
    std::vector<float> values;
    for (std::size_t first = 0; first < count; first += piece) {
        entries.clear();
        rows.clear();
        for (std::size_t i = first; i < std::min(count, first + piece); ++i) {
            const std::size_t entry = kvd::SimulationEntry(file, i);
            if (entry < file.timeSteps.size()) {
                entries.push_back(entry);
                rows.push_back(i);
            } else {
                Fill(out + width * i, width);
            }
        }
        series.Read(entries, values);
        for (std::size_t e = 0; e < rows.size(); ++e) {
            Put(out + width * rows[e], values.data() + width * e, width);
        }
    }
}

void ReadMarkerForces(kvd::KvdFile& file, float* forces, float* moments) {
    const kvd::EntityRecord* block = file.Plan().markerForce;
    const std::size_t width = 3 * (block == nullptr ? 0 : block->members.size());
    if (width == 0) {
        return;
    }
    const auto put = [width](float* out, std::size_t simulation, const std::vector<kvd::Float3>* triplets) {
        if (out == nullptr) {
            return;
        }
        float* row = out + width * simulation;
        if (triplets == nullptr) {
            Fill(row, width);
            return;
        }
        for (std::size_t m = 0; 3 * m < width; ++m) {
            const kvd::Float3 value = m < triplets->size() ? (*triplets)[m] : kvd::Float3{kNan, kNan, kNan};
            row[3 * m] = value.x;
            row[3 * m + 1] = value.y;
            row[3 * m + 2] = value.z;
        }
    };
    MarkerForces walk(file);
    walk.Walk(0, SimulationCount(file), [&](std::size_t simulation, float, const kvd::FrameRecord* frame) {
        put(forces, simulation, frame == nullptr ? nullptr : &frame->forces);
        put(moments, simulation, frame == nullptr ? nullptr : &frame->moments);
    });
}

}  // namespace kvdtool
