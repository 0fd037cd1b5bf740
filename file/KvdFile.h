// One result file: header, entity catalogue, time-step index and the cache of decoded frames.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "file/EntityRecord.h"
#include "file/FormatFacts.h"
#include "file/FramePlan.h"
#include "file/FrameRecord.h"
#include "file/KvdStream.h"
#include "file/ReadReport.h"
#include "file/TimeOrder.h"
#include "file/TimeStepEntry.h"

namespace kvd {

class ByteWindow;

// Index entries around a time, each the lowest entry of its time, or the size of the index where none is.
struct TimeNeighbours {
    std::size_t exact;  // whose time equals the time exactly (-0.0 equals 0.0)
    std::size_t below;  // of the greatest time less than it
    std::size_t above;  // of the least time greater than it
};

class KvdFile {
public:
    // Opens and parses the file: the header alone in probe mode, header, catalogue and index in
    // full mode. The outcome is left in valid; the file stays open until destruction. A report, when
    // given, receives the header and why the catalogue and the index stopped where they did.
    KvdFile(const std::string& path, bool probeOnly, OpenReport* report = nullptr);

    KvdFile(const KvdFile&) = delete;
    KvdFile& operator=(const KvdFile&) = delete;

    // The cached frame of an index entry, read into the least recently used slot on a miss. The
    // answer stays intact until two reads of other steps have followed.
    const FrameRecord* ReadFrame(const TimeStepEntry& entry);
    // The frame of the first entry after entry 0 whose time equals time exactly, or null.
    const FrameRecord* FrameAtTime(float time);
    // The index of that entry, or the size of the index when there is none; reads nothing.
    std::size_t EntryAtTime(float time) const;
    // The same rule over every entry, the reference step included, with the nearest entries on either
    // side; NaN times are never among them. Reads nothing.
    TimeNeighbours EntriesNearTime(float time) const;
    // The frame of entry index, or null when there is none.
    const FrameRecord* FrameAtIndex(std::uint64_t index);
    // The frames of index entries [first, last), decoded into frame one after the other as ReadFrame
    // decodes them, and read front to back through one window that fetches readAhead bytes a call, so
    // a walk over the file reads it in large sequential pieces; visit(k, frame) sees each. The cache
    // is neither used nor changed, so walks with frames of their own may run on several threads at once.
    void ReadFrames(std::size_t first, std::size_t last, std::size_t readAhead, FrameRecord& frame,
                    const std::function<void(std::size_t, const FrameRecord&)>& visit);

    // Members are released in reverse order: cache, index, catalogue, then the stream, which
    // closes the file and announces it to the host.
    bool valid = false;
    KvdStream stream;
    std::vector<EntityRecord> entities;
    std::vector<TimeStepEntry> timeSteps;
    bool timesAscending = false;
    std::array<FrameRecord, 3> frameSlots;
    std::array<std::uint32_t, 3> slotStamps{};
    std::uint32_t useCounter = 1;

    // Size of one step's data block, derived from the catalogue.
    std::uint64_t FrameBytes() const { return frameBytes; }
    // Indices in FrameRecord::blocks of the flexible-body blocks that have members, in catalogue order.
    const std::vector<std::size_t>& FlexibleBodyBlocks() const { return plan.flexibleBodies; }
    // Index in FrameRecord::blocks of the first flexible-body block whose first member has id, or
    // kNoBlock.
    std::size_t FlexibleBodyBlock(std::int32_t id) const { return plan.FlexibleBodyBlock(id); }
    // How each catalogue block of a step is decoded.
    const FramePlan& Plan() const { return plan; }
    // The entries after the reference step in the order the lookup by time searches them.
    const TimeOrder& Times() const { return times; }

private:
    bool Parse(bool probeOnly, OpenReport* report);
    bool ParseCatalogueAndIndex(ByteWindow& catalogue, std::uint64_t fileSize, std::int32_t stepCount,
                                std::int32_t blockCount, OpenReport* report);
    void ShapeSlot(FrameRecord& slot) const;
    void RenumberStamps();

    std::uint64_t frameBytes = 0;
    TimeOrder times;
    FramePlan plan;
    std::vector<unsigned char> readBuffer;
};

}  // namespace kvd
