// The module's reads: the tool's own host values and per-body history, the frame reader's walk for the
// marker forces, all written straight into the caller's arrays.
#include "python/OpenedFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "records/HostBodies.h"
#include "records/HostHistory.h"
#include "contents/Errors.h"
#include "contents/HostValues.h"
#include "contents/IndexWarning.h"
#include "contents/Names.h"
#include "contents/ReadFailure.h"
#include "contents/ReportCommon.h"

namespace kvdpython {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
// Simulations read per piece of a body's history, which bounds what the piece holds.
constexpr std::size_t kHistoryPiece = 1024;
// Bytes a walk over the frames reads a call.
constexpr std::size_t kReadPiece = 1024 * 1024;

void Fill(float* out, std::size_t count) { std::fill(out, out + count, kNan); }

void Put3(float* out, const float values[3]) { std::copy(values, values + 3, out); }

// Writes a body's values into row i of out.
void PutRow(const kvdtool::BodyValues& body, std::size_t i, const MotionArrays& out) {
    Put3(out.translation + 3 * i, body.translation);
    Put3(out.rotation + 3 * i, body.angles);
    if (out.modes != nullptr) {
        float* row = out.modes + out.modeCount * i;
        if (body.modalFound && body.modalValues.size() == out.modeCount) {
            std::copy(body.modalValues.begin(), body.modalValues.end(), row);
        } else {
            Fill(row, out.modeCount);
        }
    }
}

}  // namespace

OpenedFile::OpenedFile(const std::string& path) : file(path, false, &report) {
    if (!file.valid) {
        return;
    }
    // The plan's decoded blocks in catalogue order; the bodies' list is the tool's own (BodyIds).
    const kvd::FramePlan& plan = file.Plan();
    std::vector<std::size_t> catalogueOf;
    for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
        if (plan.blocks[b].kind == kvd::BlockPlan::Decoded) {
            catalogueOf.push_back(b);
        }
    }
    std::size_t rigidMember = 0;
    std::size_t flexible = 0;
    for (const kvdtool::BodyId& id : kvdtool::BodyIds(file)) {
        BodyInfo body;
        body.flexible = id.flexible;
        body.id = id.id;
        if (id.flexible) {
            body.block = catalogueOf[plan.flexibleBodies[flexible++]];
            body.modes = plan.blocks[body.block].modalIndices;
            body.name = kvdtool::TextOf(file.entities[body.block].members.front().name);
        } else {
            body.block = catalogueOf[plan.rigidPartBlock];
            body.name = kvdtool::TextOf(file.entities[body.block].members[rigidMember++].name);
        }
        bodies.push_back(std::move(body));
    }
}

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
    return text.starts_with(kLead) ? text.substr(kLead.size()) : text;
}

const char* OpenedFile::ByteOrder() const { return kvdtool::ByteOrderName(file.stream.swapBytes); }

std::vector<std::pair<std::int32_t, std::string>> OpenedFile::Markers() const {
    std::vector<std::pair<std::int32_t, std::string>> markers;
    if (const kvd::EntityRecord* block = file.Plan().markerForce) {
        for (const kvd::EntityMember& member : block->members) {
            markers.emplace_back(member.id, kvdtool::TextOf(member.name));
        }
    }
    return markers;
}

std::optional<std::size_t> OpenedFile::FindBody(bool flexible, std::int32_t id) const {
    for (std::size_t k = 0; k < bodies.size(); ++k) {
        if (bodies[k].flexible == flexible && bodies[k].id == id) {
            return k;
        }
    }
    return std::nullopt;
}

void OpenedFile::ReadMotion(std::size_t body, const MotionArrays& out) {
    // The first of the host's bodies of the kind with the id answers; only its own bytes are read.
    const BodyInfo& wanted = bodies[body];
    const kvd::HostBody host = kvd::HostBodyAt(file.Plan(), *FindBody(wanted.flexible, wanted.id));
    kvd::HostHistory history(file);
    std::vector<kvd::SimulationRecords> records;
    kvdtool::SimulationValues values;
    const std::size_t count = Simulations();
    for (std::size_t first = 0; first < count; first += kHistoryPiece) {
        const std::size_t pieceCount = std::min(kHistoryPiece, count - first);
        history.Read({&host, 1}, first, pieceCount, records);
        kvdtool::ThrowIfChanged(file, {first + 1, first + pieceCount + 1, true});
        for (std::size_t i = 0; i < pieceCount; ++i) {
            const std::size_t row = first + i;
            kvdtool::ValuesOf(records[i], {&host, 1}, values);
            if (!values.bodies.empty()) {
                PutRow(values.bodies.front(), row, out);
            } else {
                Fill(out.translation + 3 * row, 3);
                Fill(out.rotation + 3 * row, 3);
                if (out.modes != nullptr) {
                    Fill(out.modes + out.modeCount * row, out.modeCount);
                }
            }
        }
    }
}

void OpenedFile::ReadAll(float* translation, float* rotation, const std::vector<std::int32_t>& flexibleIds,
                         const std::vector<float*>& modes) {
    const std::size_t count = Simulations();
    const std::size_t width = bodies.size();
    // Each flexible id's modes come from its first body, as the modal query answers them.
    std::vector<std::size_t> modeSource(flexibleIds.size());
    std::vector<std::size_t> modeCount(flexibleIds.size());
    for (std::size_t k = 0; k < flexibleIds.size(); ++k) {
        modeSource[k] = FindBody(true, flexibleIds[k]).value_or(width);
        modeCount[k] = modeSource[k] < width ? bodies[modeSource[k]].modes.size() : 0;
    }
    kvdtool::SimulationValues values;
    for (std::size_t i = 0; i < count; ++i) {
        kvdtool::ReadSimulation(file, i, values);
        const bool complete = values.bodies.size() == width;
        for (std::size_t b = 0; b < width; ++b) {
            float* t = translation + 3 * (i * width + b);
            float* r = rotation + 3 * (i * width + b);
            if (complete) {
                Put3(t, values.bodies[b].translation);
                Put3(r, values.bodies[b].angles);
            } else {
                Fill(t, 3);
                Fill(r, 3);
            }
        }
        for (std::size_t k = 0; k < flexibleIds.size(); ++k) {
            float* row = modes[k] + modeCount[k] * i;
            const kvdtool::BodyValues* body = complete && modeSource[k] < width ? &values.bodies[modeSource[k]] : nullptr;
            if (body != nullptr && body->modalFound && body->modalValues.size() == modeCount[k]) {
                std::copy(body->modalValues.begin(), body->modalValues.end(), row);
            } else {
                Fill(row, modeCount[k]);
            }
        }
    }
}

void OpenedFile::ReadMarkers(bool moments, float* out) {
    const std::size_t count = Simulations();
    const kvd::EntityRecord* block = file.Plan().markerForce;
    const std::size_t markers = block == nullptr ? 0 : block->members.size();
    const std::size_t width = 3 * markers;
    if (count == 0 || width == 0) {
        return;
    }
    // Simulation i shows the first entry with its time, which is entry i + 1 unless an earlier one shares it.
    kvd::FrameRecord frame;
    file.ReadFrames(1, count + 1, kReadPiece, frame, [&](std::size_t entry, const kvd::FrameRecord& decoded) {
        const std::vector<kvd::Float3>& triplets = moments ? decoded.moments : decoded.forces;
        float* row = out + width * (entry - 1);
        for (std::size_t m = 0; m < markers && m < triplets.size(); ++m) {
            row[3 * m] = triplets[m].x;
            row[3 * m + 1] = triplets[m].y;
            row[3 * m + 2] = triplets[m].z;
        }
    });
    kvdtool::ThrowIfChanged(file, {1, count + 1});
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = file.EntryAtTime(file.timeSteps[i + 1].time);
        if (entry == i + 1) {
            continue;
        }
        float* row = out + width * i;
        if (entry < file.timeSteps.size()) {
            std::copy(out + width * (entry - 1), out + width * entry, row);
        } else {
            Fill(row, width);
        }
    }
}

const kvd::FrameRecord* OpenedFile::Frame(std::uint64_t entry) {
    const kvd::FrameRecord* frame = file.FrameAtIndex(entry);
    if (frame != nullptr) {
        kvdtool::ThrowIfChanged(file, {static_cast<std::size_t>(entry), static_cast<std::size_t>(entry) + 1});
    }
    return frame;
}

}  // namespace kvdpython
