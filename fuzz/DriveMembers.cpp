// The paths the tools read a file by, each against the frame reader: the member reader of every
// decoded member, alone and beside others, the sequential walk in parts as kvd check takes it, and the
// per-body host values of kvd export --body against the whole-frame ones; a value differs when its
// bits do.
#include <algorithm>
#include <bit>
#include <exception>
#include <vector>

#include "file/KvdFile.h"
#include "fuzz/DriveReader.h"
#include "fuzz/Unmetered.h"
#include "records/BodyReads.h"
#include "records/HostBodies.h"
#include "records/HostHistory.h"
#include "contents/HostValues.h"

namespace kvdfuzz {
namespace {

using kvd::FrameRecord;
using kvd::KvdFile;
using kvd::MemberValues;
using kvdtool::BodyValues;
using kvdtool::SimulationValues;

// Values compared per path and input: a file of many members over many steps (thousands of members
// sharing an id, say) is checked over its first steps only, so no input takes long.
constexpr std::size_t kValueBudget = 1000000;

using Bits = UnmeteredVector<std::uint32_t>;

// Storing the bits lets the lists be compared as integers, so equal NaNs agree and -0.0 differs
// from 0.0.
void Append(Bits& bits, float value) { bits.push_back(std::bit_cast<std::uint32_t>(value)); }

// The low word goes first: 1 becomes the words 1 and 0, and -1 becomes 0xFFFFFFFF twice.
void Append(Bits& bits, std::int64_t value) {
    const auto word = static_cast<std::uint64_t>(value);
    bits.push_back(static_cast<std::uint32_t>(word));
    bits.push_back(static_cast<std::uint32_t>(word >> 32));
}

// Without this overload a std::size_t would convert equally well to float and to std::int64_t, and
// the call would be ambiguous. The casts on 32-bit values further down are needed for the same
// reason.
void Append(Bits& bits, std::size_t count) { Append(bits, static_cast<std::int64_t>(count)); }

// Both lengths are written ahead of their elements, so a value that moved from one list to the
// other, or a missing one, changes the words and cannot pass for the same content.
void AppendModal(Bits& bits, const std::vector<float>& values, const std::vector<std::int64_t>& indices) {
    Append(bits, values.size());
    for (const float value : values) {
        Append(bits, value);
    }
    Append(bits, indices.size());
    for (const std::int64_t index : indices) {
        Append(bits, index);
    }
}

// A member without modal coordinates takes 11 words: 7 for its pose and 2 for each of the two zero
// counts.
void AppendMember(Bits& bits, const MemberValues& member) {
    for (const float value : {member.x, member.y, member.z, member.e0, member.e1, member.e2, member.e3}) {
        Append(bits, value);
    }
    AppendModal(bits, member.modalValues, member.modalIndices);
}

void AppendBody(Bits& bits, const BodyValues& body) {
    // The id fills the low word and the flexible flag the word above it, so a flexible body 7
    // gives 7 and 1. The unsigned cast matters for negative ids: -1 extended with its sign would
    // set the whole upper word and hide the flag.
    Append(bits, static_cast<std::int64_t>(body.flexible) << 32 | static_cast<std::uint32_t>(body.id));
    for (int c = 0; c < 3; ++c) {
        Append(bits, body.translation[c]);
        Append(bits, body.angles[c]);
    }
    Append(bits, static_cast<std::int64_t>(body.modalFound));
    AppendModal(bits, body.modalValues, body.modalIndices);
}

// A frame's values in one list, and where in it each decoded member starts (blocks in catalogue
// order), then where the members end: the same places for every frame of a file.
void Flatten(const FrameRecord& frame, Bits& bits, UnmeteredVector<std::size_t>& memberStart) {
    // The step number takes two words and the time one, so the first member starts at 3. If it has
    // no modal coordinates, the second starts at 14.
    bits.clear();
    memberStart.clear();
    Append(bits, static_cast<std::int64_t>(frame.stepNumber));
    Append(bits, frame.time);
    for (const kvd::FrameBlock& block : frame.blocks) {
        for (const MemberValues& member : block.members) {
            memberStart.push_back(bits.size());
            AppendMember(bits, member);
        }
    }
    // The closing entry gives the last member an end, so that member i covers the words from
    // memberStart[i] up to memberStart[i + 1] without a special case.
    memberStart.push_back(bits.size());
    Append(bits, frame.forces.size());
    for (const kvd::Float3& triplet : frame.forces) {
        Append(bits, triplet.x);
        Append(bits, triplet.y);
        Append(bits, triplet.z);
    }
    for (const kvd::Float3& triplet : frame.moments) {
        Append(bits, triplet.x);
        Append(bits, triplet.y);
        Append(bits, triplet.z);
    }
}

// A small generator, so the reads' shapes follow the input.
class Shapes {
public:
    // The same seed gives the same draws, so an input's reads can be repeated exactly.
    explicit Shapes(std::uint64_t seed) : state(seed) {}
    std::size_t Below(std::size_t bound) {
        // The arithmetic wraps modulo 2^64, which unsigned types define. The result comes from the
        // top 31 bits because the low bits of such a generator repeat after short periods. A bound
        // of 0 yields 0 instead of dividing by it, though the state still moves on.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return bound == 0 ? 0 : static_cast<std::size_t>((state >> 33) % bound);
    }

private:
    std::uint64_t state;
};

class MemberDrive {
public:
    MemberDrive(KvdFile& file, std::uint64_t variation, Faults& faults) : file(file), shapes(variation), faults(faults) {}

    // ReadReference has to come first: it fills reference, layout and steps, which the other three
    // compare against. Walk and Members also share one generator, so exchanging them would change
    // the reads an input leads to.
    void Run() {
        if (!ReadReference()) {
            return;
        }
        Walk();
        Members();
        Bodies();
    }

private:
    // Every step the budget allows through the frame cache, the reader every other path is held to.
    bool ReadReference() {
        const std::size_t count = file.timeSteps.size();
        UnmeteredVector<std::size_t> starts;
        // steps is still 0 on the first pass, so k == 0 is let through on its own; that pass then
        // sets the limit for the rest.
        for (std::size_t k = 0; k < count && (k == 0 || k < steps); ++k) {
            const FrameRecord* frame = file.FrameAtIndex(k);
            if (frame == nullptr) {
                faults.Add("no frame for index ", k, " of ", count);
                return false;
            }
            Bits& bits = reference.emplace_back();
            Flatten(*frame, bits, k == 0 ? layout : starts);
            if (k == 0) {
                // Step 0 decides how many steps fit: at 3000 words a step, 1000000 / 3000 gives
                // 333. One step is kept even if it alone exceeds the budget. The divisor cannot be
                // 0, as Flatten writes the step number, the time and the force count for any
                // frame.
                steps = std::min(count, std::max<std::size_t>(1, kValueBudget / bits.size()));
            } else if (starts != layout) {
                faults.Add("step ", k, " lays its members out unlike step 0");
                return false;
            }
        }
        // A file without steps ends the drive quietly; the other paths draw from and divide up at
        // least one step.
        return !reference.empty();
    }

    void Expect(const Bits& got, std::size_t k, std::size_t begin, std::size_t end, const char* path,
                std::size_t member) {
        const Bits& want = reference[k];
        // The length is tested first because std::equal takes its extent from got alone and would
        // otherwise compare a longer or shorter stretch than the member's.
        if (got.size() != end - begin || !std::equal(got.begin(), got.end(), want.begin() + begin)) {
            faults.Add(path, ": member ", member, " of step ", k, " differs from the frame reader's");
        }
    }

    // The walk kvd check takes: the steps in parts, each read front to back through a window of its own.
    void Walk() {
        // The read-ahead goes from a single byte to 1 MiB, and the decoded frames must not depend
        // on it.
        constexpr std::size_t kReadAhead[] = {1, 24, 4096, 1024 * 1024};
        const std::size_t readAhead = kReadAhead[shapes.Below(std::size(kReadAhead))];
        const std::size_t parts = 1 + shapes.Below(4);
        FrameRecord frame;
        Bits bits;
        UnmeteredVector<std::size_t> starts;
        std::size_t next = 0;
        for (std::size_t part = 0; part < parts; ++part) {
            // Each part ends where the next begins, so the parts leave no gap and share no step.
            // Ten steps in 4 parts give 0-2, 2-5, 5-7 and 7-10, the end excluded; with fewer steps
            // than parts some are empty.
            const std::size_t first = steps * part / parts;
            file.ReadFrames(first, steps * (part + 1) / parts, readAhead, frame,
                            [&](std::size_t k, const FrameRecord& decoded) {
                                // next runs on across the parts, so a step skipped or repeated at
                                // a boundary is noticed too. It is incremented even on a mismatch,
                                // hence next - 1 in the message.
                                if (k != next++) {
                                    faults.Add("the walk visits step ", k, " where step ", next - 1, " was due");
                                }
                                Flatten(decoded, bits, starts);
                                // A step beyond the reference must not be looked up there; it is
                                // already reported as out of turn or by the total below.
                                if (k < steps && (bits != reference[k] || starts != layout)) {
                                    faults.Add("the walk's step ", k, " (", readAhead, "-byte reads, part ", part,
                                               " of ", parts, ") differs from the frame reader's");
                                }
                            });
        }
        // The order check sees only the steps that arrive, so a walk that ends early shows up only
        // in this total.
        if (next != steps) {
            faults.Add("the walk visited ", next, " of ", steps, " steps");
        }
    }

    // Each decoded member's history in ascending steps, then in an order of the input's with repeats;
    // then members of the input's choice, all at once, over ascending steps.
    void Members() {
        const kvd::FramePlan& plan = file.Plan();
        std::size_t budget = kValueBudget;
        std::size_t flat = 0;  // the member's place in the flat frame
        kvd::BodyReads reads(file);
        std::vector<MemberValues> out;
        Bits got;
        UnmeteredVector<std::size_t> entries;
        UnmeteredVector<kvd::HostBody> chosen;
        UnmeteredVector<std::size_t> chosenFlat;
        for (std::size_t b = 0; b < plan.blocks.size() && budget > 0; ++b) {
            // Blocks that are not decoded are passed over without advancing flat, which counts
            // decoded members in the order Flatten lays them out and so indexes layout.
            if (plan.blocks[b].kind != kvd::BlockPlan::Decoded) {
                continue;
            }
            for (std::size_t j = 0; j < plan.blocks[b].entity->members.size() && budget > 0; ++j, ++flat) {
                const std::size_t begin = layout[flat];
                const std::size_t end = layout[flat + 1];
                // The factor 3 covers two reads per step in the entries below and one more if the
                // member is also chosen for the joint read. Eleven words over 100 steps cost 3300.
                // The charge is capped at what is left, because the unsigned budget would wrap;
                // the member that uses it up is still read in full.
                budget -= std::min(budget, 3 * steps * (end - begin));
                const kvd::HostBody body{false, plan.blocks[b].entity->members[j].id, b, j};
                // About half the members are kept for the joint read, with their flat places in a
                // parallel list so that their reference words can be found again.
                if (shapes.Below(2) == 0) {
                    chosen.push_back(body);
                    chosenFlat.push_back(flat);
                }
                entries.clear();
                for (std::size_t k = 0; k < steps; ++k) {
                    entries.push_back(k);
                }
                for (std::size_t k = 0; k < steps; ++k) {
                    // One draw in four repeats the entry before, the others may jump forwards or
                    // back. For k = 0 the entry before is the last of the ascending run, so back()
                    // has something to return.
                    entries.push_back(shapes.Below(4) == 0 ? entries.back() : shapes.Below(steps));
                }
                // The 2 * steps entries are read in pieces of 1 to steps entries, so a piece may
                // span the turn from ascending to mixed order. With 10 steps and pieces of 7 the
                // reads take 7, 7 and 6.
                const std::size_t piece = 1 + shapes.Below(steps);
                for (std::size_t first = 0; first < entries.size(); first += piece) {
                    const std::size_t count = std::min(piece, entries.size() - first);
                    reads.Read({&body, 1}, {entries.data() + first, count}, out);
                    // Checked before out is indexed by count; with the wrong number of values they
                    // could no longer be assigned to entries.
                    if (out.size() != count) {
                        faults.Add("the member reader gives ", out.size(), " values for ", count, " entries");
                        return;
                    }
                    for (std::size_t i = 0; i < count; ++i) {
                        got.clear();
                        AppendMember(got, out[i]);
                        Expect(got, entries[first + i], begin, end, "the member reader", flat);
                    }
                }
            }
        }
        // The chosen members side by side, so that ranges of several bodies join within a step and
        // from one step to the next.
        entries.resize(steps);
        for (std::size_t k = 0; k < steps; ++k) {
            entries[k] = k;
        }
        reads.Read({chosen.data(), chosen.size()}, entries, out);
        if (out.size() != chosen.size() * steps) {
            faults.Add("the member reader gives ", out.size(), " values for ", chosen.size(), " members at ", steps,
                       " steps");
            return;
        }
        // The joint read gives its values step by step, with the members in the order of chosen:
        // of 3 members, member 1 at step 2 is out[7].
        for (std::size_t k = 0; k < steps; ++k) {
            for (std::size_t m = 0; m < chosen.size(); ++m) {
                got.clear();
                AppendMember(got, out[k * chosen.size() + m]);
                Expect(got, k, layout[chosenFlat[m]], layout[chosenFlat[m] + 1], "the member reader of several members",
                       chosenFlat[m]);
            }
        }
    }

    // Every id's history as kvd export --body reads it, against the whole-frame host values with only
    // that id's bodies kept.
    void Bodies() {
        const std::size_t simulations = kvdtool::SimulationCount(file);
        if (simulations == 0) {
            return;
        }
        UnmeteredVector<Bits> whole;
        UnmeteredVector<UnmeteredVector<std::size_t>> bodyStart;  // per simulation, per body, then the end
        UnmeteredVector<UnmeteredVector<std::int32_t>> bodyIds;
        SimulationValues values;
        std::size_t count = simulations;
        // count starts as the number of simulations and is cut down once the first one has shown
        // its size, in the way ReadReference limits the steps.
        for (std::size_t i = 0; i < count; ++i) {
            kvdtool::ReadSimulation(file, i, values);
            Bits& bits = whole.emplace_back();
            UnmeteredVector<std::size_t>& starts = bodyStart.emplace_back();
            UnmeteredVector<std::int32_t>& ids = bodyIds.emplace_back();
            for (const BodyValues& body : values.bodies) {
                starts.push_back(bits.size());
                ids.push_back(body.id);
                AppendBody(bits, body);
            }
            // This start is the end of the bodies. The two read flags follow it, so they can be
            // fetched later as the stretch from starts.back() to the end.
            starts.push_back(bits.size());
            Append(bits, static_cast<std::int64_t>(values.rigidRead) << 1 | static_cast<std::int64_t>(values.flexibleRead));
            if (i == 0) {
                count = std::min(simulations, std::max<std::size_t>(1, kValueBudget / bits.size()));
            }
        }
        UnmeteredVector<std::int32_t> ids;
        // Several bodies can carry one id. Each id is taken once, in the order first met, since
        // the history below reads its bodies together.
        for (const kvdtool::BodyId& body : kvdtool::BodyIds(file)) {
            if (std::find(ids.begin(), ids.end(), body.id) == ids.end()) {
                ids.push_back(body.id);
            }
        }
        std::vector<kvd::SimulationRecords> records;
        SimulationValues simulation;
        Bits got;
        Bits want;
        kvd::HostHistory history(file);
        for (const std::int32_t id : ids) {
            std::vector<kvd::HostBody> bodies;
            // Gathers each host body of the plan with this id, so a shared id is read in one
            // request.
            for (std::size_t k = 0; k < kvd::HostBodyCount(file.Plan()); ++k) {
                if (kvd::HostBodyAt(file.Plan(), k).id == id) {
                    bodies.push_back(kvd::HostBodyAt(file.Plan(), k));
                }
            }
            // In pieces of about as many rows as kvd export --body reads.
            const std::size_t perRead = std::max<std::size_t>(1, 2048 / bodies.size());
            // A row is one body at one simulation: 3 bodies give pieces of 2048 / 3 = 682
            // simulations, and more than 2048 bodies still give pieces of one.
            for (std::size_t first = 0; first < count; first += perRead) {
                const std::size_t piece = std::min(perRead, count - first);
                history.Read(bodies, first, piece, records);
                if (records.size() != piece) {
                    faults.Add("the history of id ", id, " gives ", records.size(), " of ", piece, " simulations");
                    return;
                }
                for (std::size_t i = 0; i < piece; ++i) {
                    kvdtool::ValuesOf(records[i], bodies, simulation);
                    const std::size_t s = first + i;
                    got.clear();
                    want.clear();
                    for (const BodyValues& body : simulation.bodies) {
                        AppendBody(got, body);
                    }
                    Append(got, static_cast<std::int64_t>(simulation.rigidRead) << 1 |
                                    static_cast<std::int64_t>(simulation.flexibleRead));
                    const UnmeteredVector<std::size_t>& starts = bodyStart[s];
                    // The expected words are cut out of the whole frame, keeping the bodies with
                    // this id in their order there. The history must therefore agree in the number
                    // and order of bodies as well as in their values.
                    for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
                        if (bodyIds[s][k] == id) {
                            want.insert(want.end(), whole[s].begin() + starts[k], whole[s].begin() + starts[k + 1]);
                        }
                    }
                    // The flags describe the whole simulation, not one body, so they are added
                    // once after the bodies, where got has them too.
                    want.insert(want.end(), whole[s].begin() + starts.back(), whole[s].end());
                    // Simulation s is entry s + 1 of the index, because entry 0 is the reference
                    // step. The times are compared by bits so that a NaN time still matches
                    // itself.
                    if (simulation.index != s || std::bit_cast<std::uint32_t>(simulation.time) !=
                                                     std::bit_cast<std::uint32_t>(file.timeSteps[s + 1].time)) {
                        faults.Add("the history of id ", id, " labels simulation ", s, " as ", simulation.index);
                    }
                    if (got != want) {
                        faults.Add("the history of id ", id, " at simulation ", s, " differs from the whole frame's");
                    }
                }
            }
        }
    }

    KvdFile& file;
    Shapes shapes;
    Faults& faults;
    UnmeteredVector<Bits> reference;
    UnmeteredVector<std::size_t> layout;  // where each member starts in a flat frame
    std::size_t steps = 0;                // the steps compared: those reference holds
};

}  // namespace

DriveReport DriveMembers(const std::string& path, std::uint64_t variation) {
    StartNotices();
    DriveReport report;
    report.fileBytes = FileSize(path);
    report.boundBytes = report.fileBytes;
    Faults faults(report);
    // Metering starts before the open and is not restarted after it, so driveHeap includes the
    // peaks of the open as well as those of the drive.
    StartMetering();
    try {
        KvdFile file(path, false);
        report.openHeap = MeteredPeaks();
        report.opened = true;
        report.valid = file.valid;
        report.steps = file.timeSteps.size();
        if (file.valid) {
            // The drive runs inside the try block, so the file is closed on leaving it, before the
            // final peaks are taken and the announcement of its one close is checked.
            MemberDrive(file, variation, faults).Run();
        }
    } catch (const std::exception& error) {
        // An exception counts as a fault of the reader, whatever the input. The checks below still
        // run, with openHeap left at zero if the open itself threw.
        faults.Add("exception out of the reader: ", error.what());
    }
    report.driveHeap = MeteredPeaks();
    StopMetering();
    CheckBound("the open", report.openHeap, OpenHeapBound(report.fileBytes), faults);
    CheckBound("the member drive", report.driveHeap, ToolHeapBound(report.fileBytes), faults);
    CheckAnnounced(path, 1, faults);
    return report;
}

}  // namespace kvdfuzz
