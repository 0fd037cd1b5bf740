// The findings walk: the header's probe values, the catalogue, the names, the index's end and times, then
// every value the host receives, each finding at the offset of the bytes at fault.
#include "contents/FileCheck.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "contents/Errors.h"
#include "contents/Footprint.h"
#include "contents/Names.h"
#include "contents/NumberFormat.h"
#include "contents/OrderedWork.h"
#include "contents/ReadFailure.h"
#include "contents/ReportCommon.h"
#include "contents/StepName.h"
#include "file/BlockKinds.h"
#include "file/FormatFacts.h"
#include "file/FramePlan.h"
#include "records/HostBodies.h"

namespace kvdtool {
namespace {

// Checks an opened file from its header to its last step and gathers what is wrong as findings.
// CheckFile drives it: it stops early when the file has no handle, an incomplete header or a
// refused catalogue, because the later checks index into what those stages produce. The checks on
// header, catalogue, names and times add to one Findings directly. The values are checked in
// pieces that each fill a Findings of their own, merged in file order, so that the cap on kept
// findings picks the same ones for any number of workers.
std::string Quoted(const std::string& text) { return "\"" + TextOf(text) + "\""; }

// Needs only a complete header, so it also runs for a file whose catalogue is refused. The four
// tests are independent, and one header can give four findings.
void CheckProbe(const kvd::HeaderReport& header, Findings& findings) {
    const auto real = [&](std::uint64_t offset, const char* name, float value) {
        // Both reals share one code and so one count; with a cap of 1 only the first refused one
        // is kept. The name and the offset tell them apart.
        if (!kvd::ProbeAcceptsReal(value)) {
            findings.Add({"PROBE_REFUSES_REAL", offset, std::string(name) + " >= 0", FloatText(value),
                          std::string("the probe refuses a negative or NaN ") + name +
                              ": the host does not offer to open the file"});
        }
    };
    real(kvd::kHeaderReal1Offset, "headerReal1", header.headerReal1);
    real(kvd::kHeaderReal2Offset, "headerReal2", header.headerReal2);
    if (!kvd::ProbeAcceptsCount(header.stepCount)) {
        findings.Add({"PROBE_REFUSES_STEP_COUNT", kvd::kStepCountOffset, "stepCount >= 1",
                      std::to_string(header.stepCount),
                      "the probe refuses a file announcing no step: the host does not offer to open it"});
    }
    if (!kvd::ProbeAcceptsCount(header.blockCount)) {
        findings.Add({"PROBE_REFUSES_BLOCK_COUNT", kvd::kBlockCountOffset, "blockCount >= 1",
                      std::to_string(header.blockCount),
                      "the probe refuses a file announcing no block: the host does not offer to open it"});
    }
}

// The reader's plan tells which rigid-part block reaches the host and which "Marker Force" block is read.
void CheckCatalogue(const kvd::KvdFile& file, const kvd::CatalogueReport& catalogue, Findings& findings) {
    const kvd::FramePlan& plan = file.Plan();
    for (std::size_t i = 0; i < file.entities.size(); ++i) {
        const kvd::EntityRecord& block = file.entities[i];
        // The report's places run parallel to file.entities: the same index means the same block.
        const kvd::BlockPlace& at = catalogue.blocks[i];
        const std::string label = "block " + std::to_string(i) + " " + Quoted(block.name);
        const kvd::BlockRole role = kvd::RoleOf(plan, i);
        // Placed at the member count, since that is the value at fault; there is no member whose
        // offset could be given.
        if (role == kvd::BlockRole::FlexibleBody && block.members.empty()) {
            findings.Add({"FLEXIBLE_BODY_NO_MEMBERS", at.memberCount, "at least 1 member", "0 members",
                          "flexible body " + label + " has no member to be known by: the host never sees it"});
        }
        // The first rigid-part block wins: with such blocks at 1, 3 and 5, blocks 3 and 5 each get
        // a finding that names block 1.
        if (role == kvd::BlockRole::RigidParts && i != plan.firstRigidBlock) {
            findings.Add({"SEVERAL_RIGID_BLOCKS", at.typeCode, "one rigid-part block", "another one, " + label,
                          "only the first rigid-part block (block " + std::to_string(plan.firstRigidBlock) +
                              ") reaches the host; the parts of " + label + " are not shown"});
        }
        // Here the last block wins, the reverse of the rigid parts: with \"Marker Force\" blocks
        // at 2 and 4, block 2 gets the finding and it names block 4. The role alone is not enough,
        // as the name test shows.
        if (role == kvd::BlockRole::PassedOver && block.name == kvd::kMarkerForceName) {
            findings.Add({"SEVERAL_MARKER_FORCE_BLOCKS", at.typeCode, "one \"Marker Force\" block",
                          "another one, " + label,
                          "only the last \"Marker Force\" block (block " + std::to_string(plan.markerForceBlock) +
                              ") is read; the forces of " + label + " are not"});
        }
    }
}

// Block block's first member has the id of block earlier's.
Fault RepeatedIdFault(const kvd::KvdFile& file, const kvd::CatalogueReport& catalogue, std::size_t block,
                      std::size_t earlier) {
    // The block must have a member, here and for the offset taken from memberIds below.
    const std::string id = "id " + std::to_string(file.entities[block].members.front().id);
    const std::string first = "block " + std::to_string(earlier);
    return {"FLEXIBLE_BODY_ID_REPEATED", catalogue.blocks[block].memberIds.front(),
            "a first-member id no earlier flexible body has", id + ", that of " + first + "'s first member",
            "flexible body block " + std::to_string(block) + " " + Quoted(file.entities[block].name) + " shares " + id +
                " with " + first + " " + Quoted(file.entities[earlier].name) + ": the modal queries for " + id +
                " answer " + first + "'s modes, and this body's never reach the host"};
}

// The modal queries find a flexible body by its first member's id, and answer the first body that has it.
void CheckFlexibleIds(const kvd::KvdFile& file, const kvd::CatalogueReport& catalogue, Findings& findings) {
    const kvd::FramePlan& plan = file.Plan();
    for (const std::size_t block : plan.flexibleBodyBlocks) {
        // A body that is answered by itself has no earlier rival. If blocks 2, 5 and 6 share an
        // id, all three lookups give 2, so 5 and 6 are reported and 2 is not. front() relies on
        // the plan listing only flexible bodies that have members.
        const std::size_t answering = kvd::ModesBlock(plan, file.entities[block].members.front().id);
        if (answering != block) {
            findings.Add(RepeatedIdFault(file, catalogue, block, answering));
        }
    }
}

// Names are bytes; the host shows them as they are, and kvd writes one that is not UTF-8 as Latin-1. A
// control character in a name, shown as it is, acts on a terminal or a log viewer: it can erase a line and
// write another in its place, or set the window's title; kvd's text escapes it.
void CheckNames(const kvd::KvdFile& file, const kvd::CatalogueReport& catalogue, Findings& findings) {
    // The two tests are separate, so one name can give both findings at the same offset;
    // Findings::Listed then keeps them in this order.
    const auto check = [&](const std::string& name, std::uint64_t offset, const std::string& what) {
        if (!IsUtf8(name)) {
            findings.Add({"NAME_NOT_UTF8", offset, "a name in UTF-8", Quoted(name) + " read as Latin-1",
                          what + " is not UTF-8: kvd writes each of its bytes as the Latin-1 character"});
        }
        if (HasControlCharacter(name)) {
            findings.Add({"NAME_HAS_CONTROL", offset, "a name without control characters", Quoted(name),
                          what + " holds control characters, which act on a terminal instead of being shown: "
                                 "kvd's text shows them escaped, the host as they are"});
        }
    };
    for (std::size_t i = 0; i < file.entities.size(); ++i) {
        const kvd::EntityRecord& block = file.entities[i];
        const kvd::BlockPlace& at = catalogue.blocks[i];
        const std::string label = "block " + std::to_string(i);
        check(block.name, at.name, "the name of " + label);
        // Component and member names have their offsets in lists parallel to the names, so the
        // same index serves both.
        for (std::size_t c = 0; c < block.componentNames.size(); ++c) {
            check(block.componentNames[c], at.componentNames[c], "component " + std::to_string(c) + " of " + label);
        }
        for (std::size_t j = 0; j < block.members.size(); ++j) {
            check(block.members[j].name, at.memberNames[j],
                  "member " + std::to_string(j) + " (id " + std::to_string(block.members[j].id) + ") of " + label);
        }
    }
}

void CheckIndexEnd(const kvd::KvdFile& file, const kvd::OpenReport& report, Findings& findings) {
    // Adds at most one finding, and none when the index and the file end together.
    if (std::optional<Fault> fault = IndexEndFault(file, report)) {
        findings.Add(std::move(*fault));
    }
}

void CheckTimes(const kvd::KvdFile& file, Findings& findings) {
    const std::vector<kvd::TimeStepEntry>& steps = file.timeSteps;
    for (std::size_t j = 0; j < steps.size(); ++j) {
        const float time = steps[j].time;
        // An entry's position is where the record's values begin, the base ValueOffset also counts
        // from; the time lies just before it.
        const std::uint64_t offset = steps[j].position - kvd::kRecordTimeBytes;
        const std::string step = StepName(file, j);
        // Passes the step and its time along, which ties each of these findings to its index
        // entry.
        const auto add = [&](const char* code, std::string expected, std::string found, std::string message) {
            findings.Add({code, offset, std::move(expected), std::move(found), std::move(message), j, time});
        };
        // The consequence depends on the case: step 0 is the reference whatever its value, a NaN
        // equals nothing and so cannot be found by comparison, and an infinity can be compared but
        // not placed on an axis.
        if (!std::isfinite(time)) {
            std::string message = step + ": ";
            if (j == 0) {
                message += "the reference step's time";
            } else if (std::isnan(time)) {
                message += "the host never finds this step by its time and shows nothing for its simulation";
            } else {
                message += "a time the host cannot place on its time axis";
            }
            add("TIME_NOT_FINITE", "a finite time", FloatText(time), message);
        }
        // Compares direct neighbours only. For times 0, 5, 3, 4 step 2 is reported and step 3 is
        // not, though 4 is less than 5. Equal times pass, and so does a pair with a NaN, for which
        // the comparison is false.
        if (j > 0 && steps[j - 1].time > time) {
            add("TIMES_NOT_ASCENDING", "a time >= " + FloatText(steps[j - 1].time), FloatText(time),
                step + " comes earlier in time than step " + std::to_string(j - 1) +
                    ": the host plays the steps out of order and looks times up linearly");
        }
        // Step 0 has no earlier step to repeat, and a NaN would never match its own entry; it has
        // been reported above.
        if (j == 0 || std::isnan(time)) {
            continue;
        }
        // The reader's own lookup: the host sees the first step with this time.
        const std::size_t found = file.EntryAtTime(time);
        // For times 0, 1, 1 the lookup for step 2 gives 1, so step 2 is reported. For 0, 1, 2, 1
        // step 3 gets this finding as well as the one for descending time.
        if (found != j) {
            add("TIME_REPEATED", "a time no earlier step has",
                FloatText(time) + ", the time of step " + std::to_string(found),
                step + ": the host shows step " + std::to_string(found) + "'s values for this simulation");
        }
    }
}

// Where a decoded value of a step comes from: the data block's layout from the reader's plan.
std::uint64_t ValueOffset(const kvd::FramePlan& plan, const kvd::TimeStepEntry& step, std::size_t block,
                          std::size_t member, std::int64_t component) {
    // Components lie one after another within a member, so component 3 starts three values past
    // the member's start. The component must be a real one: callers rule out kNoComponent first,
    // which the cast would turn into a meaningless offset.
    return step.position + kvd::MemberOffset(plan.blocks[block], member) +
           static_cast<std::uint64_t>(component) * kvd::kValueBytes;
}

// Checks decoded frames one step at a time and adds to the Findings it was given. It holds
// references only, so the file, options and findings must outlive it; one instance per piece of
// steps lets workers run side by side without sharing a Findings.
class ValueCheck {
public:
    ValueCheck(const kvd::KvdFile& file, const CheckSettings& options, Findings& findings)
        : file(file), plan(file.Plan()), options(options), findings(findings) {
        // Formatted once here because each finding about Euler parameters quotes the same text.
        tolerance = FloatText(options.unitTolerance);
    }

    void Step(std::size_t k, const kvd::FrameRecord& frame) {
        const kvd::TimeStepEntry& step = file.timeSteps[k];
        // The plan's pieces name the decoded blocks that have members, so blocks without any cost nothing.
        for (const kvd::DecodeStep& piece : plan.steps) {
            if (piece.kind != kvd::BlockPlan::Decoded) {
                continue;
            }
            // A piece carries two indexes: decoded counts within the frame's blocks, block within
            // the catalogue and the plan. Mixing them up would name the wrong block.
            const kvd::FrameBlock& block = frame.blocks[piece.decoded];
            for (std::size_t j = 0; j < block.members.size(); ++j) {
                Member(k, step, piece.block, j, block.members[j]);
            }
        }
        // Without a marker force block the frame has no forces to check.
        if (frame.markerForceBlock == nullptr) {
            return;
        }
        // The pointer refers to an element of file.entities, so the distance from the first
        // element is the block's index.
        const auto b = static_cast<std::size_t>(frame.markerForceBlock - file.entities.data());
        const kvd::BlockPlan& planned = plan.blocks[b];
        for (std::size_t j = 0; j < frame.forces.size(); ++j) {
            const kvd::Float3& f = frame.forces[j];
            const kvd::Float3& t = frame.moments[j];
            // The order must be that of the slots in forceSources, or a bad value would be
            // reported at another component's offset.
            const float values[kvd::kForceFields] = {f.x, f.y, f.z, t.x, t.y, t.z};
            for (std::size_t slot = 0; slot < kvd::kForceFields; ++slot) {
                Value(k, step, b, j, planned.forceSources[slot], values[slot]);
            }
        }
    }

private:
    void Member(std::size_t k, const kvd::TimeStepEntry& step, std::size_t b, std::size_t j,
                const kvd::MemberValues& v) {
        const kvd::BlockPlan& planned = plan.blocks[b];
        // Same order as the slots of poseSources, which kSlotE0 to kSlotE3 index further down.
        const float pose[kvd::kPoseFields] = {v.x, v.y, v.z, v.e0, v.e1, v.e2, v.e3};
        for (std::size_t slot = 0; slot < kvd::kPoseFields; ++slot) {
            Value(k, step, b, j, planned.poseSources[slot], pose[slot]);
        }
        // m counts through all runs while c starts again in each. With runs of 3 from component 10
        // and 2 from component 20, values 0 to 2 come from components 10 to 12 and values 3 and 4
        // from 20 and 21. The test on m keeps the read inside modalValues.
        std::size_t m = 0;
        for (const kvd::ModalRun& run : planned.modalRuns) {
            for (std::size_t c = 0; c < run.count && m < v.modalValues.size(); ++c, ++m) {
                Value(k, step, b, j, static_cast<std::int64_t>(run.first + c), v.modalValues[m]);
            }
        }
        // The four parameters may be stored in any order, so the finding is placed at the lowest
        // component: sources 6, 3, 4, 5 give 3.
        std::int64_t eulerFirst = kvd::kNoComponent;
        for (std::size_t slot = kvd::kSlotE0; slot <= kvd::kSlotE3; ++slot) {
            const std::int64_t source = planned.poseSources[slot];
            if (source != kvd::kNoComponent && (eulerFirst == kvd::kNoComponent || source < eulerFirst)) {
                eulerFirst = source;
            }
        }
        // None of the four comes from the file, so there is no stored rotation to judge.
        if (eulerFirst == kvd::kNoComponent) {
            return;
        }
        // Computed in double because a square can leave the range of float: 1e20 squared is 1e40.
        // No finite parameters can overflow the double.
        const double length =
            std::sqrt(double{v.e0} * v.e0 + double{v.e1} * v.e1 + double{v.e2} * v.e2 + double{v.e3} * v.e3);
        // A length that is not finite comes from a NaN or infinite parameter, which is left to
        // Value. With a tolerance of 0.001, the parameters 1, 0.1, 0, 0 have length about 1.005
        // and are reported; 1, 0.04, 0, 0 have about 1.0008 and pass.
        if (std::isfinite(length) && std::fabs(length - 1.0) > options.unitTolerance) {
            findings.Add(
                {"EULER_NOT_UNIT", ValueOffset(plan, step, b, j, eulerFirst),
                 "Euler parameters of length 1 within " + tolerance, "length " + FloatText(static_cast<float>(length)),
                 Where(k, b, j, kvd::kNoComponent) + ": the rotation the host receives is distorted or, far off, zero",
                 k, step.time});
        }
    }

    void Value(std::size_t k, const kvd::TimeStepEntry& step, std::size_t b, std::size_t j, std::int64_t component,
               float value) {
        // A slot without a component was not read from the file, so there are no bytes to point
        // at. Testing this first also keeps kNoComponent out of ValueOffset.
        if (component != kvd::kNoComponent && !std::isfinite(value)) {
            findings.Add({"VALUE_NOT_FINITE", ValueOffset(plan, step, b, j, component), "a finite value",
                          FloatText(value), Where(k, b, j, component), k, step.time});
        }
    }

    // Called only once a fault is found, so values that pass cost no string building.
    std::string Where(std::size_t k, std::size_t b, std::size_t j, std::int64_t component) const {
        const kvd::EntityRecord& entity = file.entities[b];
        const kvd::EntityMember& member = entity.members[j];
        std::string where = StepName(file, k) + ", block " + std::to_string(b) + " " + Quoted(entity.name) + " (" +
                            BlockKindName(file, entity) + "), member " + Quoted(member.name) + " (id " +
                            std::to_string(member.id) + ")";
        // Left out for a finding that concerns several components together, such as the length of
        // the Euler parameters.
        if (component != kvd::kNoComponent) {
            where += ", component " + Quoted(entity.componentNames[static_cast<std::size_t>(component)]);
        }
        return where;
    }

    const kvd::KvdFile& file;
    const kvd::FramePlan& plan;
    const CheckSettings& options;
    Findings& findings;
    std::string tolerance;
};

// Every value the host receives, decoded by the reader's frame decoding from the file read front to
// back in large pieces, and checked as it is decoded. Pieces of the steps are checked on the workers,
// each with a frame of its own on the one file's catalogue, plan and index, and their findings are
// taken in file order: the report is that of one walk.
void CheckValues(kvd::KvdFile& file, const CheckSettings& options, Findings& findings) {
    constexpr std::size_t kReadPiece = 1024 * 1024;
    constexpr std::uint64_t kPieceBytes = 4 * 1024 * 1024;
    const std::size_t steps = file.timeSteps.size();
    // At least one step per piece, even when a record is larger than a piece; a 0 would divide by
    // zero below and keep the loop from advancing. Records of 300000 bytes give 4194304 / 300000 =
    // 13 steps.
    const std::size_t perPiece =
        static_cast<std::size_t>(std::max<std::uint64_t>(1, kPieceBytes / kvd::RecordBytes(file.FrameBytes())));
    // The number of pieces is rounded up: 1000 steps at 13 each make 77, the last with 12. Each
    // worker is charged for its frame and its read buffer. With no steps there are 0 pieces, and
    // Workers still answers 1.
    const unsigned threads = Workers(options.threads, (steps + perPiece - 1) / perPiece, SharedBytes(file),
                                     kvd::SaturatingAdd(FrameBytesHeld(file), kReadPiece));
    // One frame per worker, reused from piece to piece. It is declared before work and so
    // destroyed after it, which matters because the jobs refer to it.
    std::vector<kvd::FrameRecord> frames(threads);
    const auto progress = [&options, steps](std::size_t checked) {
        // The callback is optional, and calling an empty std::function throws.
        if (options.progress) {
            options.progress(checked, steps);
        }
    };
    progress(0);
    {
        // The pieces yield findings and no text, so the text sink does nothing.
        OrderedWork work(threads > 1 ? threads : 0, [](std::string_view) {});
        for (std::size_t first = 0; first < steps; first += perPiece) {
            const std::size_t last = std::min(steps, first + perPiece);
            // Shared by the job that fills it and the step that merges it, both of which may run
            // after this turn of the loop. It has the same cap as findings, which Append needs to
            // keep the right ones.
            auto found = std::make_shared<Findings>(options.maxPerCode);
            // first, last and found are captured by value, since the loop moves on while jobs may
            // still be waiting.
            work.Add(
                [&, first, last, found](unsigned worker, TextBuffer&) {
                    ValueCheck check(file, options, *found);
                    file.ReadFrames(first, last, kReadPiece, frames[worker],
                                    [&](std::size_t k, const kvd::FrameRecord& decoded) { check.Step(k, decoded); });
                    // Comes after the read, so that a change to the file during the piece is
                    // noticed before its findings are merged.
                    ThrowIfChanged(file, {first, last});
                },
                [&findings, found] { findings.Append(*found); });
            // Counts whole pieces, and the last may be short: 77 pieces of 13 would make 1001 of
            // 1000 steps without the limit.
            progress(std::min(steps, work.Written() * perPiece));
        }
        work.Finish();
    }
    progress(steps);
}

}  // namespace

FileCheck CheckFile(kvd::KvdFile& file, const kvd::OpenReport& report, const CheckSettings& settings) {
    // reach starts as Whole, so only the early returns below set it.
    FileCheck check{Findings(settings.maxPerCode)};
    Findings& findings = check.findings;
    // Comes first, as without a handle nothing was read that could be judged. The text is made
    // from the stream, which tells more than the general wording of RefusalFault.
    if (file.stream.handle == nullptr) {
        findings.Add(
            {"CANNOT_OPEN", 0, "a regular file kvd can read", UnopenedText(file.stream), "the file cannot be opened"});
        check.reach = CheckReach::Unopened;
        return check;
    }
    // An incomplete header ends the check before CheckProbe, whose tests would otherwise judge
    // values that may not have been read.
    if (!report.header.complete) {
        findings.Add(RefusalFault(report));
        check.reach = CheckReach::NotKvd;
        return check;
    }
    CheckProbe(report.header, findings);
    // Placed after the probe, so a refused file shows the probe's findings along with the reason
    // for the refusal.
    if (!file.valid) {
        findings.Add(RefusalFault(report));
        check.reach = CheckReach::Refused;
        return check;
    }
    // From here on the checks rely on an accepted catalogue, with its plan and index. Their order
    // decides how findings at the same offset are listed.
    CheckCatalogue(file, report.catalogue, findings);
    CheckNames(file, report.catalogue, findings);
    CheckFlexibleIds(file, report.catalogue, findings);
    CheckIndexEnd(file, report, findings);
    CheckTimes(file, findings);
    CheckValues(file, settings, findings);
    return check;
}

}  // namespace kvdtool
