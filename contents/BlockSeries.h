// One catalogue block's values over time: every member's value of every component at the index entries
// asked for, read from that block's own bytes of each step, so what a read costs is the block's bytes of
// the steps asked for, not the file's.
//
//   kvdtool::BlockSeries series(file, block);         // block: an index of file.entities
//   std::vector<float> values;
//   series.ReadSimulations(first, count, values);     // or series.Read(entries, values)
//   float v = values[series.At(step, member, component)];
//
// The values are those of the block's own bytes in each index entry asked for; a window of simulations
// reads the entry each simulation shows (records/SimulationEntry.h). A block the frame reader decodes gives its values
// exactly as the frame reader decodes them: the pose fields, modal coordinates, forces and moments through the reader's
// own rule (file/MemberDecode.h); a component the reader has no field for, and every component of a block it passes
// over, is the 4-byte float the file stores, in the file's byte order. Bytes the file does not hold read as 0.0, as the
// reader reads them; every read then ends with the change check (ThrowIfChanged), so a file that shrank or was written
// to while it was read throws ReadFailure instead of giving those zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "file/EntityRecord.h"
#include "file/FramePlan.h"
#include "file/FrameRecord.h"
#include "file/KvdFile.h"

namespace kvdtool {

// What the frame reader makes of one component of a block.
enum class ComponentUse : std::uint8_t {
    Pose,    // a field of the member's pose (FieldOf: kvd::ValueSlot); of a repeated name, the last component
    Modal,   // a modal coordinate, "q/N"
    Force,   // fx, fy or fz of the "Marker Force" block the reader reads (FieldOf: 0, 1, 2)
    Moment,  // tx, ty or tz of it (FieldOf: 0, 1, 2)
    Stored,  // read by no rule: the stored float, as in every block the reader passes over
};

class BlockSeries {
public:
    // Reads through the file's positioned reads and takes its catalogue, plan and index as they are, so
    // series of one file may read on several threads at once; each owns only its buffers. Throws
    // std::out_of_range when the file has no such block.
    BlockSeries(kvd::KvdFile& file, std::size_t block);

    const kvd::EntityRecord& Block() const { return entity; }
    std::size_t Members() const { return members; }
    std::size_t Components() const { return components; }
    ComponentUse Use(std::size_t component) const { return uses[component]; }
    // The field a Pose, Force or Moment component fills.
    std::uint8_t FieldOf(std::size_t component) const { return fields[component]; }

    // The values at each of the entries (index entries, in the order given, repeats allowed), into out,
    // resized to entries.size() * Members() * Components() and laid out as At says. Entries whose block
    // bytes ascend close together share one read call, so a window of consecutive steps costs about one
    // call per MiB. Memory is the window asked for and a read buffer: ask for a window of steps at a time.
    // Throws std::out_of_range for an entry the index does not have, ReadFailure when the file changed.
    void Read(std::span<const std::size_t> entries, std::vector<float>& out);
    // Simulations [first, first + count), each at the entry it shows (records/SimulationEntry.h: the lowest
    // with its time), laid out as Read lays out entries; a simulation no entry has the time of (a NaN time)
    // reads as NaN. Throws std::out_of_range for a simulation the file does not have.
    void ReadSimulations(std::size_t first, std::size_t count, std::vector<float>& out);

    // Where the value of component k of member j at the e-th entry read lies in out.
    std::size_t At(std::size_t e, std::size_t j, std::size_t k) const { return (e * members + j) * components + k; }
    // One member's row of values at the e-th entry read.
    std::span<const float> Row(const std::vector<float>& out, std::size_t e, std::size_t j) const {
        return std::span<const float>(out).subspan(At(e, j, 0), components);
    }
    // The pose the frame reader decodes from a member's row: x, y, z, e0..e3 in kvd::ValueSlot order, 0.0
    // for a field the block has no component for. Modal values are not filled.
    void PoseOf(std::span<const float> row, float (&pose)[kvd::kPoseFields]) const;

private:
    struct Steps;
    void Shape();
    template <class Words>
    [[gnu::always_inline]] void Decode(const unsigned char* bytes, float* out);

    kvd::KvdFile& file;
    const kvd::EntityRecord& entity;
    const kvd::BlockPlan& plan;
    std::size_t members = 0;
    std::size_t components = 0;
    std::uint64_t blockBytes = 0;  // of one step
    std::vector<ComponentUse> uses;
    std::vector<std::uint8_t> fields;
    std::vector<std::size_t> modalComponents;  // the component of each modal value, in order
    std::vector<kvd::MemberValues> decoded;    // decoded blocks: a step's members, laid out once
    std::vector<kvd::Float3> forces;           // the marker-force block: a step's forces and moments
    std::vector<kvd::Float3> moments;
    std::vector<unsigned char> buffer;
};

}  // namespace kvdtool
