// The host's use of the reader over one file, with the checks every file must pass: frame invariants,
// cache lifetimes, framework answers, the file's notice on close, and the heap bounds.
#include "fuzz/DriveReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>

#include "FlxInterfaceSimulation.h"
#include "entry/ReaderEntry.h"
#include "file/BlockKinds.h"
#include "fuzz/FilePair.h"
#include "model/KvdResult.h"
#include "rxDataType.h"
#include "rxFileCacheClearer.h"
#include "rxOrientationDataSet.h"
#include "rxSubcase.h"
#include "rxVector3DataSet.h"

namespace kvdfuzz {
namespace {

using kvd::EntityRecord;
using kvd::FrameRecord;
using kvd::KvdFile;
using kvd::TimeStepEntry;

// Floats are compared by bit pattern, so a NaN equals the same NaN and 0.0 differs from -0.0,
// neither of which == would give.
std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Reads every value of the frame, so a dangling or short list shows, and sums their bits, so a
// frame that changed underneath its holder shows too.
std::uint64_t FrameChecksum(const FrameRecord& frame) {
    std::uint64_t sum = 1469598103934665603ull;
    // The multiplier is odd and the product wraps at 64 bits, so each step can be undone: when
    // just one word differs, the final sum must differ. The order of the words counts as well.
    const auto mix = [&sum](std::uint64_t word) { sum = (sum ^ word) * 1099511628211ull; };
    for (const kvd::FrameBlock& block : frame.blocks) {
        // This reads through block.entity, so the catalogue entry the block points to must still
        // be alive.
        mix(static_cast<std::uint64_t>(block.entity->typeCode));
        for (const kvd::MemberValues& member : block.members) {
            for (const float value : {member.x, member.y, member.z, member.e0, member.e1, member.e2, member.e3}) {
                mix(Bits(value));
            }
            for (const float value : member.modalValues) {
                mix(Bits(value));
            }
            for (const std::int64_t index : member.modalIndices) {
                mix(static_cast<std::uint64_t>(index));
            }
        }
    }
    for (const kvd::Float3& triplet : frame.forces) {
        // One word per triplet: x covers bits 0 to 31, y bits 16 to 47 and z bits 32 to 63.
        mix(Bits(triplet.x) ^ (std::uint64_t{Bits(triplet.y)} << 16) ^ (std::uint64_t{Bits(triplet.z)} << 32));
    }
    for (const kvd::Float3& triplet : frame.moments) {
        mix(Bits(triplet.x) ^ (std::uint64_t{Bits(triplet.y)} << 16) ^ (std::uint64_t{Bits(triplet.z)} << 32));
    }
    return sum;
}

// The frame of entry against the catalogue it was decoded with.
void CheckFrame(const KvdFile& file, const FrameRecord& frame, const TimeStepEntry& entry, Faults& faults) {
    if (frame.stepNumber != entry.stepNumber || Bits(frame.time) != Bits(entry.time)) {
        faults.Add("frame of step ", entry.stepNumber, " holds step ", frame.stepNumber);
    }
    const EntityRecord* markerForce = nullptr;
    const EntityRecord* firstRigid = nullptr;
    std::size_t decoded = 0;
    // One pass pairs the nth decoded catalogue entry with frame.blocks[n]. Entries that are not
    // decoded have no frame block, and so do not advance the count.
    for (const EntityRecord& entity : file.entities) {
        if (!kvd::IsDecodedBlock(entity.typeCode)) {
            // A later block of the same name replaces an earlier one, so the last is kept, while
            // firstRigid below keeps the first.
            markerForce = entity.name == kvd::kMarkerForceName ? &entity : markerForce;
            continue;
        }
        if (firstRigid == nullptr && kvd::IsRigidPartBlock(entity.typeCode)) {
            firstRigid = &entity;
        }
        // Counting goes on past the end of the frame's list without indexing it. With 3 decoded
        // entries and 2 frame blocks, decoded ends at 3 and the size check after the loop reports
        // 2 against 3.
        if (decoded >= frame.blocks.size()) {
            ++decoded;
            continue;
        }
        const kvd::FrameBlock& block = frame.blocks[decoded++];
        // The address is compared, not the contents, so two catalogue entries that look alike are
        // still told apart. After a mismatch the member counts are skipped, since they would be
        // held against the wrong entity.
        if (block.entity != &entity) {
            faults.Add("frame block ", decoded - 1, " is not decoded block ", decoded - 1, " of the catalogue");
            continue;
        }
        if (block.members.size() != entity.members.size()) {
            faults.Add("frame block ", decoded - 1, " has ", block.members.size(), " members, its entity ",
                       entity.members.size());
        }
        for (const kvd::MemberValues& member : block.members) {
            // The two lists run in parallel, a mode number for each modal value, so their lengths
            // must agree even when both are empty.
            if (member.modalValues.size() != member.modalIndices.size()) {
                faults.Add("member with ", member.modalValues.size(), " modal values and ", member.modalIndices.size(),
                           " mode numbers");
            }
        }
    }
    if (decoded != frame.blocks.size()) {
        faults.Add("frame has ", frame.blocks.size(), " blocks for ", decoded, " decoded catalogue blocks");
    }
    if (frame.markerForceBlock != markerForce) {
        faults.Add("frame's marker-force block is not the catalogue's last one");
    }
    // Without a marker-force block both lists must be empty; with one, each holds one triplet per
    // member.
    const std::size_t triplets = markerForce != nullptr ? markerForce->members.size() : 0;
    if (frame.forces.size() != triplets || frame.moments.size() != triplets) {
        faults.Add("frame has ", frame.forces.size(), " forces and ", frame.moments.size(), " moments for ", triplets,
                   " marker-force members");
    }
    // When the catalogue has no rigid-part block, FindBlock must answer null, which then compares
    // equal to firstRigid.
    const kvd::FrameBlock* rigid = frame.FindBlock();
    if ((rigid != nullptr ? rigid->entity : nullptr) != firstRigid) {
        faults.Add("FindBlock does not answer the first rigid-part block");
    }
}

// A frame handed out stays as it was until two reads of other steps have followed.
class FrameWalk {
public:
    FrameWalk(KvdFile& file, Faults& faults) : file(file), faults(faults) {}

    // Reads one frame, checks it, then checks the frame read two visits earlier before recording
    // the new one. A missing frame is reported and leaves the ring as it was, so held never takes
    // a null answer.
    void Visit(std::size_t index) {
        const FrameRecord* frame = file.FrameAtIndex(index);
        if (frame == nullptr) {
            faults.Add("no frame for index ", index, " of ", file.timeSteps.size());
            return;
        }
        CheckFrame(file, *frame, file.timeSteps[index], faults);
        // The ring has three places and next is the oldest, so the one after it was read two
        // visits ago. After reads A, B and C next is 0; while D is visited, held[1] is B, which C
        // and D have followed. In the first two visits this place is still empty.
        const Held& twoBack = held[(next + 1) % held.size()];
        // The step number is compared separately because the checksum leaves it out. The values
        // are read through the old pointer on purpose: the holder's view is what must not have
        // changed.
        if (twoBack.frame != nullptr &&
            (twoBack.frame->stepNumber != twoBack.stepNumber || FrameChecksum(*twoBack.frame) != twoBack.checksum)) {
            faults.Add("frame of step ", twoBack.stepNumber, " changed before two reads of other steps had followed");
        }
        held[next] = Held{frame, frame->stepNumber, FrameChecksum(*frame)};
        next = (next + 1) % held.size();
    }

private:
    struct Held {
        const FrameRecord* frame = nullptr;
        std::int32_t stepNumber = 0;
        std::uint64_t checksum = 0;
    };

    // The walk keeps pointers to frames it does not own, so the file must outlive it.
    KvdFile& file;
    Faults& faults;
    std::array<Held, 3> held{};  // the last three answers, oldest at next
    std::size_t next = 0;
};

// Visits three entries in the order 0 1 2 2 1 0 0, so the reader meets steps in both directions
// and the same step twice running. A file without steps gets just the check past the end.
void DriveFrames(KvdFile& file, Faults& faults) {
    const std::size_t count = file.timeSteps.size();
    FrameWalk walk(file, faults);
    for (std::size_t i = 0; i < count; ++i) {
        walk.Visit(i);
    }
    // The test comes before the decrement, so the unsigned index stops after 0 instead of
    // wrapping, and a count of 0 gives no pass.
    for (std::size_t i = count; i-- > 0;) {
        walk.Visit(i);
    }
    if (count > 0) {
        walk.Visit(0);
    }
    // For an empty index this asks for entry 0, which must be refused too.
    if (file.FrameAtIndex(count) != nullptr) {
        faults.Add("a frame past the last of ", count, " entries");
    }
    for (const TimeStepEntry& entry : file.timeSteps) {
        // No answer is accepted here without a fault; only a frame that is answered has to match.
        if (const FrameRecord* frame = file.FrameAtTime(entry.time)) {
            // Times are compared by value, so where entries share a time the frame of any of them
            // passes. The negated == also catches NaN: a frame answered for a NaN time is a fault.
            if (!(frame->time == entry.time)) {
                faults.Add("FrameAtTime(", entry.time, ") answers a frame of time ", frame->time);
            }
            // The sum is dropped; the call is there to read every value of the answered frame.
            FrameChecksum(*frame);
        }
    }
}

// What the framework's answers are held against, worked out from the catalogue once and used for
// every simulation.
struct CatalogueFacts {
    std::size_t rigidMembers = 0;  // members of the first rigid-part block
    bool hasRigid = false;
    std::size_t flexibleBodies = 0;  // flexible-body blocks with a first member
    std::vector<int> bodyIds;
    int absentBodyId = 0;  // the id of no flexible body
};

CatalogueFacts FactsOf(const KvdFile& file) {
    CatalogueFacts facts;
    for (const EntityRecord& entity : file.entities) {
        // The flag is needed beside the count: a first rigid-part block without members leaves
        // rigidMembers at 0 and must still end the search.
        if (!facts.hasRigid && kvd::IsRigidPartBlock(entity.typeCode)) {
            facts.hasRigid = true;
            facts.rigidMembers = entity.members.size();
        }
        // The body's id is taken from the first member, so an empty block has to be passed over
        // before front() is called. Two blocks with the same id count as two bodies, and the id is
        // listed twice.
        if (kvd::IsFlexibleBodyBlock(entity.typeCode) && !entity.members.empty()) {
            ++facts.flexibleBodies;
            facts.bodyIds.push_back(entity.members.front().id);
        }
    }
    // Finds the smallest id from 0 up that is not listed: ids 0, 1 and 3 give 2. It ends because
    // the list is finite.
    while (std::find(facts.bodyIds.begin(), facts.bodyIds.end(), facts.absentBodyId) != facts.bodyIds.end()) {
        ++facts.absentBodyId;
    }
    return facts;
}

// Asks a data set as the host does, checks how many records it handed over when it read, releases it.
template <typename DataSet>
void AskDataSet(rxSimulation& simulation, rxDataType* type, const char* pool, std::size_t expectedRecords,
                Faults& faults) {
    rxDataSet* set = simulation.GetDataSet(type, pool);
    if (set == nullptr) {
        faults.Add("no data set for ", type->GetName(), " / ", pool);
        return;
    }
    auto* typed = dynamic_cast<DataSet*>(set);
    if (typed == nullptr) {
        faults.Add("data set of the wrong class for ", type->GetName(), " / ", pool);
    } else if (set->BaseDataRead() && typed->GetRecords().size() != expectedRecords) {
        faults.Add(type->GetName(), " / ", pool, " handed over ", typed->GetRecords().size(), " records, not ",
                   expectedRecords);
    }
    // Runs for a set of the wrong class as well, so that no reference stays behind. The set must
    // not be touched afterwards.
    if (set->Release() != 0) {
        faults.Add("data set still referenced after its release");
    }
}

// Pools and data types the reader does not serve give no data set.
void AskUnserved(rxSimulation& simulation, rxDataType* displacement, Faults& faults) {
    static rxDataType velocity("Velocity", rxDataType::BindingEntity, -1);
    // Three refusals: a served type with another pool, another type with a served pool, and no
    // type at all.
    rxDataSet* unserved[] = {simulation.GetDataSet(displacement, "Markers"),
                             simulation.GetDataSet(&velocity, "Rigid Parts"),
                             simulation.GetDataSet(nullptr, "Rigid Parts")};
    for (rxDataSet* set : unserved) {
        if (set != nullptr) {
            faults.Add("a data set for a data type or pool the reader does not serve");
            // An unexpected set is still released, so one fault does not leave a reference that
            // leads to others.
            set->Release();
        }
    }
}

void DriveSimulation(rxSimulation& simulation, rxDataType* displacement, const CatalogueFacts& facts, Faults& faults) {
    static rxDataType forces("Forces", rxDataType::BindingEntity, -1);
    static rxDataType moments("Moments", rxDataType::BindingEntity, -1);
    // A missing displacement type has already been reported by DriveFramework, so only the
    // questions that need it are skipped.
    if (displacement != nullptr) {
        AskDataSet<rxOrientationDataSet>(simulation, displacement, "Rigid Parts", facts.rigidMembers, faults);
        AskDataSet<rxOrientationDataSet>(simulation, displacement, "Flexible Parts", facts.flexibleBodies, faults);
        AskUnserved(simulation, displacement, faults);
    }
    // Forces and moments must give a data set for Markers, but one with no records, whatever
    // marker-force members the file has.
    AskDataSet<rxVector3DataSet>(simulation, &forces, "Markers", 0, faults);
    AskDataSet<rxVector3DataSet>(simulation, &moments, "Markers", 0, faults);

    // The interface is looked up from the object's run-time type, since rxSimulation itself does
    // not promise it.
    auto* flexible = dynamic_cast<FlxInterfaceSimulation*>(&simulation);
    if (flexible == nullptr) {
        faults.Add("simulation without the flexible-body interface");
        return;
    }
    for (const int id : facts.bodyIds) {
        std::vector<float> values;
        std::vector<std::int64_t> indices;
        const bool gotValues = flexible->GetModalValues(id, values);
        const bool gotIndices = flexible->GetModalIndices(id, indices);
        // Both queries must succeed or fail together and fill lists of equal length. Two failures
        // with empty lists pass.
        if (gotValues != gotIndices || values.size() != indices.size()) {
            faults.Add("body ", id, ": ", values.size(), " modal values and ", indices.size(), " mode numbers");
        }
    }
    std::vector<float> values;
    std::vector<std::int64_t> indices;
    if (flexible->GetModalValues(facts.absentBodyId, values) ||
        flexible->GetModalIndices(facts.absentBodyId, indices)) {
        faults.Add("modal coordinates of body ", facts.absentBodyId, ", which the file does not have");
    }
}

// Checks the result from the top down: one subcase, its data types, the number of simulations,
// then each simulation in turn. The file serves as the reference, so it must be the one behind the
// result.
void DriveFramework(rxResult& result, const KvdFile& file, DriveReport& report, Faults& faults) {
    if (result.GetNumSubcases() != 1 || result.GetSubcase(1) != nullptr) {
        faults.Add("the result does not have exactly one subcase");
    }
    rxSubcase* subcase = result.GetSubcase(0);
    if (subcase == nullptr) {
        faults.Add("no subcase 0");
        return;
    }
    const std::vector<rxDataType*>& types = subcase->GetDataTypes();
    rxDataType* displacement = types.empty() ? nullptr : types.front();
    if (displacement == nullptr || displacement->GetName() != "Displacement") {
        faults.Add("the subcase does not offer Displacement first");
    }
    const int count = subcase->GetNumSimulations();
    report.simulations = count;
    const std::size_t steps = file.timeSteps.size();
    // The first entry has no simulation: 5 time steps give 4 simulations, and 1 gives none. Zero
    // steps are handled apart because steps - 1 would wrap, and a negative count becomes huge in
    // the cast and is reported.
    if (static_cast<std::size_t>(count) != (steps == 0 ? 0 : steps - 1)) {
        faults.Add(count, " simulations for ", steps, " time steps");
    }
    const CatalogueFacts facts = FactsOf(file);
    for (int i = 0; i < count; ++i) {
        rxSimulation* simulation = subcase->GetSimulation(i);
        if (simulation == nullptr) {
            faults.Add("no simulation ", i, " of ", count);
            continue;
        }
        // Simulation i stands for entry i + 1, as the first entry is left out. The bound in the
        // next test keeps the lookup inside the index when the count was already found too high.
        const auto entry = static_cast<std::size_t>(i) + 1;
        if (entry < steps && Bits(simulation->GetSyncValue()) != Bits(file.timeSteps[entry].time)) {
            faults.Add("simulation ", i, " is not synchronised with entry ", entry);
        }
        if (simulation->GetLabel() == nullptr) {
            faults.Add("simulation ", i, " has no label");
        }
        DriveSimulation(*simulation, displacement, facts, faults);
    }
    // One past the end and one before the start must both be refused.
    if (subcase->GetSimulation(count) != nullptr || subcase->GetSimulation(-1) != nullptr) {
        faults.Add("a simulation outside the table");
    }
}

// The index as the open left it: nothing kept of a refused file; otherwise records numbered from 1,
// D + 8 bytes apart, each complete in the file as it was opened, and the ascending flag as the times say.
void CheckIndex(const KvdFile& file, std::uint64_t fileBytes, Faults& faults) {
    if (!file.valid) {
        if (!file.entities.empty() || !file.timeSteps.empty()) {
            faults.Add("a file that is not valid keeps ", file.entities.size(), " blocks and ", file.timeSteps.size(),
                       " steps");
        }
        return;
    }
    // One frame larger than the whole file makes every entry wrong, so it is reported once.
    // Returning here also keeps the sums below from running on an absurd record size.
    if (!file.timeSteps.empty() && file.FrameBytes() > fileBytes) {
        faults.Add(file.timeSteps.size(), " entries of ", file.FrameBytes(), " data bytes each in a ", fileBytes,
                   "-byte file");
        return;
    }
    const std::uint64_t recordBytes = file.FrameBytes() + 8;
    bool ascending = true;
    for (std::size_t k = 0; k < file.timeSteps.size(); ++k) {
        const TimeStepEntry& entry = file.timeSteps[k];
        if (entry.stepNumber != static_cast<std::int64_t>(k) + 1) {
            faults.Add("entry ", k, " has step number ", entry.stepNumber);
        }
        // With 100 data bytes per frame, neighbouring positions must differ by exactly 108.
        if (k > 0 && entry.position - file.timeSteps[k - 1].position != recordBytes) {
            faults.Add("entry ", k, " does not start ", recordBytes, " bytes after the one before");
        }
        // From its position an entry needs its data and 4 more bytes inside the file. With 100
        // data bytes, position 200 needs a file of at least 304 bytes, and exactly 304 passes.
        if (entry.position < kvd::kHeaderBytes + 4 || entry.position + recordBytes - 4 > fileBytes) {
            faults.Add("entry ", k, " at ", entry.position, " is not a complete record of the ", fileBytes,
                       "-byte file");
        }
        // Only a time greater than its successor clears the flag. Times 1, 1, 2 count as ascending
        // and 1, 3, 2 do not; a comparison with NaN is false and so leaves the flag alone.
        ascending = ascending && !(k > 0 && file.timeSteps[k - 1].time > entry.time);
    }
    if (file.timesAscending != ascending) {
        faults.Add("timesAscending is ", file.timesAscending, " for times that say ", ascending);
    }
}

std::filesystem::path ScratchFolder() {
    std::error_code error;
    std::filesystem::path memory = "/dev/shm";
    // The overload with an error code answers false instead of throwing where the folder does not
    // exist, and the next choice is then the system's temporary folder.
    if (std::filesystem::is_directory(memory, error) && access(memory.c_str(), W_OK) == 0) {
        return memory;
    }
    return std::filesystem::temp_directory_path();
}

// Metering covers the probe call alone, and the peaks are taken before it stops. DriveOpen starts
// it again for the open, so the two measurements stay apart.
bool Probe(const std::string& path, DriveReport& report) {
    StartMetering();
    report.probeAccepted = kvd::ProbeResultFile(path.c_str());
    report.probeHeap = MeteredPeaks();
    StopMetering();
    return report.probeAccepted;
}

}  // namespace

// A failed stat and an empty file both give 0, which leaves just the constant part of the heap
// bounds.
std::uint64_t FileSize(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

void CheckBound(const char* what, const HeapPeaks& peaks, std::uint64_t bound, Faults& faults) {
    // The bound itself is still allowed. The largest single block and the total held at once are
    // each tested against it.
    if (peaks.largest > bound || peaks.peakLive > bound) {
        faults.Add(what, " took a block of ", peaks.largest, " bytes and held ", peaks.peakLive,
                   " bytes at once, above its bound of ", bound);
    }
}

void StartNotices() {
    // The clearer must be available before it is fetched, because the next line uses the instance
    // without a null test. Clearing drops names left by an earlier drive.
    rxFileCacheClearer::SetAvailable(true);
    rxFileCacheClearer::GetInstance()->ClearFileNames();
}

void CheckAnnounced(const std::string& path, std::size_t expected, Faults& faults) {
    rxFileCacheClearer* clearer = rxFileCacheClearer::GetInstance();
    if (clearer == nullptr) {
        return;
    }
    std::size_t matching = 0;
    for (const std::string& name : clearer->FileNames()) {
        matching += name == path ? 1 : 0;
    }
    // Both counts are needed: with 2 expected, the path announced twice beside another name gives
    // 2 matches among 3 notices, which is a fault.
    if (matching != expected || clearer->FileNames().size() != expected) {
        faults.Add("the file was announced ", matching, " times among ", clearer->FileNames().size(), " notices, not ",
                   expected);
    }
    clearer->ClearFileNames();
}

// A file of 1,000 bytes may take 24 * 1,000 + 65,536 = 89,536 bytes during the open.
std::uint64_t OpenHeapBound(std::uint64_t fileBytes) { return kOpenHeapPerFileByte * fileBytes + kOpenHeapConstant; }

std::uint64_t DriveHeapBound(std::uint64_t fileBytes) { return kDriveHeapPerFileByte * fileBytes + kDriveHeapConstant; }

std::uint64_t ToolHeapBound(std::uint64_t fileBytes) { return kToolHeapPerFileByte * fileBytes + kToolHeapConstant; }

std::string DriveReport::Describe() const {
    std::ostringstream text;
    text << fileBytes << " bytes: probe " << (probeAccepted ? "accepts" : "refuses");
    // The open's details appear only when the open ran; after a probe alone the open and drive
    // heap figures print as 0.
    if (opened) {
        text << ", open " << (valid ? "valid" : "not valid") << " with " << steps << " steps and " << simulations
             << " simulations";
    }
    text << "; heap: probe " << probeHeap.peakLive << ", open " << openHeap.peakLive << " (largest block "
         << openHeap.largest << "), drive " << driveHeap.peakLive << " (largest block " << driveHeap.largest << ")";
    for (const std::string& fault : faults) {
        text << "\n  fault: " << fault;
    }
    return text.str();
}

// Notices are reset before the probe, so the one announcement expected afterwards can only come
// from it.
DriveReport DriveProbe(const std::string& path) {
    StartNotices();
    DriveReport report;
    report.fileBytes = FileSize(path);
    Faults faults(report);
    Probe(path, report);
    CheckBound("the probe", report.probeHeap, kProbeHeapBytes, faults);
    CheckAnnounced(path, 1, faults);
    return report;
}

DriveReport DriveOpen(const std::string& path, const std::function<void()>& betweenOpenAndFrames) {
    StartNotices();
    DriveReport report;
    report.fileBytes = FileSize(path);
    report.boundBytes = report.fileBytes;
    Faults faults(report);
    Probe(path, report);
    CheckBound("the probe", report.probeHeap, kProbeHeapBytes, faults);

    // Static, because the reader's objects are handed its address and it must outlive them.
    static MeteredAllocator allocator;
    StartMetering();
    try {
        rxResult* result = kvd::OpenResultFile(path.c_str(), &allocator);
        // Taken before any check runs, so it covers the open alone. Metering is not restarted, so
        // the drive's peaks further down include the open.
        report.openHeap = MeteredPeaks();
        report.opened = true;
        if (result == nullptr) {
            faults.Add("no result although the host's allocator had memory");
        } else {
            // The file is reached through the result and must not be used after the release; what
            // the report needs is copied out first.
            KvdFile& file = static_cast<kvd::KvdResult*>(result)->File();
            report.valid = file.valid;
            report.steps = file.timeSteps.size();
            // The index is checked before the callback runs, because fileBytes is the size from
            // before the open and the callback may change the file.
            CheckIndex(file, report.fileBytes, faults);
            if (betweenOpenAndFrames) {
                betweenOpenAndFrames();
            }
            DriveFrames(file, faults);
            DriveFramework(*result, file, report, faults);
            if (result->Release() != 0) {
                faults.Add("the result is still referenced after its release");
            }
        }
    } catch (const std::exception& error) {
        // The exception becomes a fault, so the allocator is still detached and the heap and
        // notice checks still run.
        faults.Add("exception out of the reader: ", error.what());
    }
    // Takes the metered allocator away again, on the normal path and after an exception alike.
    rxObject::Allocator(nullptr);
    report.driveHeap = MeteredPeaks();
    StopMetering();
    CheckBound("the open", report.openHeap, OpenHeapBound(report.fileBytes), faults);
    CheckBound("the drive", report.driveHeap, DriveHeapBound(report.fileBytes), faults);
    // Two closes are expected, one from the probe and one from the opened result, as the notices
    // were not cleared in between.
    CheckAnnounced(path, 2, faults);
    return report;
}

DriveReport DriveInput(const std::uint8_t* data, std::size_t size, Target target) {
    // The file is created at the first input and rewritten for each later one, so calls must not
    // overlap within a process.
    static const ScratchFile scratch;
    if (target == Target::Compare) {
        static const ScratchFile second("-b");
        const FilePair pair = SplitPair(data, size);
        scratch.Write(pair.a.data(), pair.a.size());
        second.Write(pair.b.data(), pair.b.size());
        return DriveCompare(scratch.Path(), second.Path());
    }
    scratch.Write(data, size);
    switch (target) {
        case Target::Probe:
            return DriveProbe(scratch.Path());
        case Target::Members:
            return DriveMembers(scratch.Path(), Variation(data, size));
        // Only Open reaches this, since Compare has already returned above.
        default:
            return DriveOpen(scratch.Path());
    }
}

void FailOnFaults(const DriveReport& report) {
    if (report.Clean()) {
        return;
    }
    std::fprintf(stderr, "reader fault: %s\n", report.Describe().c_str());
    std::abort();
}

ScratchFile::ScratchFile(const std::string& suffix)
    : path((ScratchFolder() / ("kvd-drive-" + std::to_string(getpid()) + suffix + ".Kvd")).string()) {
    descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

// std::abort skips this for the static scratch files, so after a reported fault the failing input
// stays on disk.
ScratchFile::~ScratchFile() {
    close(descriptor);
    unlink(path.c_str());
}

void ScratchFile::Write(const std::uint8_t* data, std::size_t size) const {
    // Truncating first keeps the tail of a longer earlier input out of a shorter one. For size 0
    // this is all that happens, and data is not read.
    bool written = ftruncate(descriptor, 0) == 0;
    for (std::size_t done = 0; written && done < size;) {
        // A write may take fewer bytes than asked: if 4,096 of 10,000 go out, the next one starts
        // at offset 4,096. The explicit offset makes the descriptor's own position irrelevant, and
        // an answer of 0 or less ends the loop as a failure.
        const ssize_t wrote = pwrite(descriptor, data + done, size - done, static_cast<off_t>(done));
        written = wrote > 0;
        done += written ? static_cast<std::size_t>(wrote) : 0;
    }
    if (!written) {
        std::perror(path.c_str());
        std::abort();
    }
}

}  // namespace kvdfuzz
