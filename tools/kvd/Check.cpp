// kvd check: every defect of a file that changes what the host shows, each with its byte offset. What
// the file holds comes from the reader: its report of the header, the catalogue and the index walk,
// and its decoded frames.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file/BlockKinds.h"
#include "file/FormatFacts.h"
#include "file/FramePlan.h"
#include "file/KvdFile.h"
#include "records/HostBodies.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/EachFile.h"
#include "contents/Errors.h"
#include "contents/Fault.h"
#include "contents/StepName.h"
#include "contents/Footprint.h"
#include "contents/Names.h"
#include "tools/kvd/NumberArgument.h"
#include "contents/OrderedWork.h"
#include "tools/kvd/Output.h"
#include "contents/Printer.h"
#include "tools/kvd/Progress.h"
#include "contents/ReadFailure.h"
#include "contents/ReportCommon.h"

namespace kvdtool {
namespace {

struct CheckOptions {
    std::vector<std::string> paths;
    std::string path;  // the one being checked
    bool json = false;
    std::int64_t maxPerCode = 20;
    float unitTolerance = 1e-3f;
    unsigned threads = 0;  // 0: the processors kvd may run on
};

// Every finding is counted; the first few of each code are kept, so a file with a defect in every
// step still costs bounded memory and output.
class Findings {
public:
    explicit Findings(std::int64_t maxPerCode) : maxPerCode(static_cast<std::uint64_t>(maxPerCode)) {}

    void Add(Fault fault) {
        std::uint64_t& count = counts[fault.code];
        ++count;
        ++total;
        if (maxPerCode == 0 || count <= maxPerCode) {
            kept.push_back(std::move(fault));
        }
    }
    // The kept findings by offset; findings at one offset keep the order they were found in.
    std::vector<Fault> Listed() const {
        std::vector<Fault> listed = kept;
        std::stable_sort(listed.begin(), listed.end(),
                         [](const Fault& a, const Fault& b) { return a.offset < b.offset; });
        return listed;
    }
    std::uint64_t Total() const { return total; }
    const std::map<std::string, std::uint64_t>& Counts() const { return counts; }
    // The findings of a later piece of the file, as if they had been added here one by one.
    void Append(const Findings& later) {
        std::map<std::string, std::uint64_t> earlier;  // per code, the later part's findings before this one
        for (const Fault& fault : later.kept) {
            const std::uint64_t place = counts[fault.code] + earlier[fault.code]++;
            if (maxPerCode == 0 || place < maxPerCode) {
                kept.push_back(fault);
            }
        }
        for (const auto& [code, count] : later.counts) {
            counts[code] += count;
        }
        total += later.total;
    }

private:
    std::uint64_t maxPerCode;
    std::vector<Fault> kept;
    std::map<std::string, std::uint64_t> counts;
    std::uint64_t total = 0;
};

std::string Quoted(const std::string& text) { return "\"" + TextOf(text) + "\""; }

void CheckProbe(const kvd::HeaderReport& header, Findings& findings) {
    const auto real = [&](std::uint64_t offset, const char* name, float value) {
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
        const kvd::BlockPlace& at = catalogue.blocks[i];
        const std::string label = "block " + std::to_string(i) + " " + Quoted(block.name);
        const kvd::BlockRole role = kvd::RoleOf(plan, i);
        if (role == kvd::BlockRole::FlexibleBody && block.members.empty()) {
            findings.Add({"FLEXIBLE_BODY_NO_MEMBERS", at.memberCount, "at least 1 member", "0 members",
                          "flexible body " + label + " has no member to be known by: the host never sees it"});
        }
        if (role == kvd::BlockRole::RigidParts && i != plan.firstRigidBlock) {
            findings.Add({"SEVERAL_RIGID_BLOCKS", at.typeCode, "one rigid-part block", "another one, " + label,
                          "only the first rigid-part block (block " + std::to_string(plan.firstRigidBlock) +
                              ") reaches the host; the parts of " + label + " are not shown"});
        }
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
    if (std::optional<Fault> fault = IndexEndFault(file, report)) {
        findings.Add(std::move(*fault));
    }
}

void CheckTimes(const kvd::KvdFile& file, Findings& findings) {
    const std::vector<kvd::TimeStepEntry>& steps = file.timeSteps;
    for (std::size_t j = 0; j < steps.size(); ++j) {
        const float time = steps[j].time;
        const std::uint64_t offset = steps[j].position - kvd::kRecordTimeBytes;
        const std::string step = StepName(file, j);
        const auto add = [&](const char* code, std::string expected, std::string found, std::string message) {
            findings.Add({code, offset, std::move(expected), std::move(found), std::move(message), j, time});
        };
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
        if (j > 0 && steps[j - 1].time > time) {
            add("TIMES_NOT_ASCENDING", "a time >= " + FloatText(steps[j - 1].time), FloatText(time),
                step + " comes earlier in time than step " + std::to_string(j - 1) +
                    ": the host plays the steps out of order and looks times up linearly");
        }
        if (j == 0 || std::isnan(time)) {
            continue;
        }
        // The reader's own lookup: the host sees the first step with this time.
        const std::size_t found = file.EntryAtTime(time);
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
    return step.position + kvd::MemberOffset(plan.blocks[block], member) +
           static_cast<std::uint64_t>(component) * kvd::kValueBytes;
}

class ValueCheck {
public:
    ValueCheck(const kvd::KvdFile& file, const CheckOptions& options, Findings& findings)
        : file(file), plan(file.Plan()), options(options), findings(findings) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(options.unitTolerance));
        tolerance = text;
    }

    void Step(std::size_t k, const kvd::FrameRecord& frame) {
        const kvd::TimeStepEntry& step = file.timeSteps[k];
        // The plan's pieces name the decoded blocks that have members, so blocks without any cost nothing.
        for (const kvd::DecodeStep& piece : plan.steps) {
            if (piece.kind != kvd::BlockPlan::Decoded) {
                continue;
            }
            const kvd::FrameBlock& block = frame.blocks[piece.decoded];
            for (std::size_t j = 0; j < block.members.size(); ++j) {
                Member(k, step, piece.block, j, block.members[j]);
            }
        }
        if (frame.markerForceBlock == nullptr) {
            return;
        }
        const auto b = static_cast<std::size_t>(frame.markerForceBlock - file.entities.data());
        const kvd::BlockPlan& planned = plan.blocks[b];
        for (std::size_t j = 0; j < frame.forces.size(); ++j) {
            const kvd::Float3& f = frame.forces[j];
            const kvd::Float3& t = frame.moments[j];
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
        const float pose[kvd::kPoseFields] = {v.x, v.y, v.z, v.e0, v.e1, v.e2, v.e3};
        for (std::size_t slot = 0; slot < kvd::kPoseFields; ++slot) {
            Value(k, step, b, j, planned.poseSources[slot], pose[slot]);
        }
        std::size_t m = 0;
        for (const kvd::ModalRun& run : planned.modalRuns) {
            for (std::size_t c = 0; c < run.count && m < v.modalValues.size(); ++c, ++m) {
                Value(k, step, b, j, static_cast<std::int64_t>(run.first + c), v.modalValues[m]);
            }
        }
        std::int64_t eulerFirst = kvd::kNoComponent;
        for (std::size_t slot = kvd::kSlotE0; slot <= kvd::kSlotE3; ++slot) {
            const std::int64_t source = planned.poseSources[slot];
            if (source != kvd::kNoComponent && (eulerFirst == kvd::kNoComponent || source < eulerFirst)) {
                eulerFirst = source;
            }
        }
        if (eulerFirst == kvd::kNoComponent) {
            return;
        }
        const double length =
            std::sqrt(double{v.e0} * v.e0 + double{v.e1} * v.e1 + double{v.e2} * v.e2 + double{v.e3} * v.e3);
        if (std::isfinite(length) && std::fabs(length - 1.0) > options.unitTolerance) {
            findings.Add({"EULER_NOT_UNIT", ValueOffset(plan, step, b, j, eulerFirst),
                          "Euler parameters of length 1 within " + tolerance,
                          "length " + FloatText(static_cast<float>(length)),
                          Where(k, b, j, kvd::kNoComponent) +
                              ": the rotation the host receives is distorted or, far off, zero",
                          k, step.time});
        }
    }

    void Value(std::size_t k, const kvd::TimeStepEntry& step, std::size_t b, std::size_t j, std::int64_t component,
               float value) {
        if (component != kvd::kNoComponent && !std::isfinite(value)) {
            findings.Add({"VALUE_NOT_FINITE", ValueOffset(plan, step, b, j, component), "a finite value", FloatText(value),
                          Where(k, b, j, component), k, step.time});
        }
    }

    std::string Where(std::size_t k, std::size_t b, std::size_t j, std::int64_t component) const {
        const kvd::EntityRecord& entity = file.entities[b];
        const kvd::EntityMember& member = entity.members[j];
        std::string where = StepName(file, k) + ", block " + std::to_string(b) + " " + Quoted(entity.name) +
                            " (" + BlockKindName(file, entity) + "), member " + Quoted(member.name) + " (id " +
                            std::to_string(member.id) + ")";
        if (component != kvd::kNoComponent) {
            where += ", component " + Quoted(entity.componentNames[static_cast<std::size_t>(component)]);
        }
        return where;
    }

    const kvd::KvdFile& file;
    const kvd::FramePlan& plan;
    const CheckOptions& options;
    Findings& findings;
    std::string tolerance;
};

// Every value the host receives, decoded by the reader's frame decoding from the file read front to
// back in large pieces, and checked as it is decoded. Pieces of the steps are checked on the workers,
// each with a frame of its own on the one file's catalogue, plan and index, and their findings are
// taken in file order: the report is that of one walk.
void CheckValues(kvd::KvdFile& file, const CheckOptions& options, Findings& findings) {
    constexpr std::size_t kReadPiece = 1024 * 1024;
    constexpr std::uint64_t kPieceBytes = 4 * 1024 * 1024;
    const std::size_t steps = file.timeSteps.size();
    const std::size_t perPiece = static_cast<std::size_t>(
        std::max<std::uint64_t>(1, kPieceBytes / kvd::RecordBytes(file.FrameBytes())));
    const unsigned threads = Workers(options.threads, (steps + perPiece - 1) / perPiece, SharedBytes(file),
                                     kvd::SaturatingAdd(FrameBytesHeld(file), kReadPiece));
    std::vector<kvd::FrameRecord> frames(threads);
    Progress progress("kvd check", steps, "");
    {
        OrderedWork work(threads > 1 ? threads : 0, [](std::string_view) {});
        for (std::size_t first = 0; first < steps; first += perPiece) {
            const std::size_t last = std::min(steps, first + perPiece);
            auto found = std::make_shared<Findings>(options.maxPerCode);
            work.Add(
                [&, first, last, found](unsigned worker, TextBuffer&) {
                    ValueCheck check(file, options, *found);
                    file.ReadFrames(first, last, kReadPiece, frames[worker],
                                    [&](std::size_t k, const kvd::FrameRecord& decoded) { check.Step(k, decoded); });
                    ThrowIfChanged(file, {first, last});
                },
                [&findings, found] { findings.Append(*found); });
            progress.Update(std::min(steps, work.Written() * perPiece));
        }
        work.Finish();
    }
    progress.Finish();
}

std::string SummaryText(const Findings& findings, std::size_t listed) {
    if (findings.Total() == 0) {
        return "summary: no findings\n";
    }
    std::string text =
        "summary: " + std::to_string(findings.Total()) + (findings.Total() == 1 ? " finding" : " findings");
    std::string codes;
    for (const auto& [code, count] : findings.Counts()) {
        codes += (codes.empty() ? "" : ", ") + code + " " + std::to_string(count);
    }
    text += " (" + codes + ")";
    if (listed < findings.Total()) {
        text += "; " + std::to_string(findings.Total() - listed) + " not listed (--max-per-code 0 lists all)";
    }
    return text + "\n";
}

// The report, a finding at a time.
template <typename P>
void Report(P& p, const CheckOptions& options, const Findings& findings, bool readable, const std::string& note,
            int status) {
    const std::vector<Fault> listed = findings.Listed();
    ObjectScope<P> document(p);
    p.Name(Member("file", "kvd check "), options.path);
    p.Text("\n");
    p.Bool(JsonOnly("readable"), readable);
    {
        ListScope<P> faults(p, "findings");
        for (const Fault& fault : listed) {
            char hex[24];
            std::snprintf(hex, sizeof hex, "0x%08llx", static_cast<unsigned long long>(fault.offset));
            ObjectScope<P> scope(p);
            p.Word(Member("code"), fault.code);
            p.Unsigned(JsonOnly("offset"), fault.offset);
            p.Word(JsonOnly("offsetHex"), hex);
            p.Text(" at " + OffsetText(fault.offset));
            // These may quote names, which the text form shows escaped.
            p.Name(Member("expected", ": expected "), fault.expected);
            p.Name(Member("found", ", found "), fault.found);
            p.Name(Member("message", "\n    "), fault.message);
            if (fault.step) {
                p.Unsigned(JsonOnly("step"), *fault.step);
                if (*fault.step == 0) {
                    p.Null(JsonOnly("simulation"));
                } else {
                    p.Unsigned(JsonOnly("simulation"), SimulationOfStep(*fault.step));
                }
                p.Float(JsonOnly("time"), fault.time);
            }
            p.Text("\n");
            p.Spill();
        }
    }
    if (!note.empty()) {
        p.Text(note + "\n");
    }
    p.Text(SummaryText(findings, listed.size()));
    if constexpr (P::kJson) {
        ObjectScope<P> summary(p, "summary");
        p.Unsigned(JsonOnly("findings"), findings.Total());
        p.Unsigned(JsonOnly("listed"), listed.size());
        ObjectScope<P> byCode(p, "byCode");
        for (const auto& [code, count] : findings.Counts()) {
            p.Unsigned(JsonOnly(code), count);
        }
    }
    p.Integer(JsonOnly("exitStatus"), status);
}

bool Report(const CheckOptions& options, const Findings& findings, bool readable, const std::string& note, int status) {
    Output out("check");
    if (!out.Open("", {options.path})) {
        return false;
    }
    Print(
        options.json, [&out](std::string_view text) { out.Write(text); },
        [&](auto& printer) { Report(printer, options, findings, readable, note, status); });
    return out.Close();
}

int RunCheck(const CheckOptions& options) {
    Findings findings(options.maxPerCode);
    kvd::OpenReport report;
    kvd::KvdFile file(options.path, false, &report);
    const auto finish = [&](bool readable, const std::string& note, int status) {
        return Report(options, findings, readable, note, status) ? status : kExitUsage;
    };
    if (file.stream.handle == nullptr) {
        const std::string why = UnopenedText(file.stream);
        ReportError("check", options.path, why);
        findings.Add({"CANNOT_OPEN", 0, "a regular file kvd can read", why, "the file cannot be opened"});
        return finish(false, "not readable: the file cannot be opened", kExitUnreadable);
    }
    if (!report.header.complete) {
        findings.Add(RefusalFault(report));
        return finish(false, "not readable as a Kvd file", kExitUnreadable);
    }
    CheckProbe(report.header, findings);
    if (!file.valid) {
        findings.Add(RefusalFault(report));
        return finish(false, "not readable: the plug-in refuses to open the file, and the host shows no time step",
                      kExitUnreadable);
    }
    CheckCatalogue(file, report.catalogue, findings);
    CheckNames(file, report.catalogue, findings);
    CheckFlexibleIds(file, report.catalogue, findings);
    CheckIndexEnd(file, report, findings);
    CheckTimes(file, findings);
    try {
        CheckValues(file, options, findings);
    } catch (const ReadFailure& failure) {
        ReportError("check", options.path, failure.what());
        return kExitUnreadable;
    }
    const int status = findings.Total() == 0 ? kExitOk : kExitFindings;
    const std::size_t simulations = file.timeSteps.empty() ? 0 : file.timeSteps.size() - 1;
    return finish(true,
                  "the host is offered " + std::to_string(simulations) + " simulations of " +
                      std::to_string(file.entities.size()) + " blocks",
                  status);
}

}  // namespace

void AddCheck(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<CheckOptions>();
    CLI::App* command = app.add_subcommand(
        "check", "Validate a file: each finding with a stable code, its byte offset, expected and found");
    command->add_option("FILE", options->paths, "the Kvd result files, one report each")->required();
    command->add_flag("--json", options->json, "write one JSON document instead of text");
    command
        ->add_option("--max-per-code", options->maxPerCode,
                     "list at most this many findings of each code; 0 lists all (all are counted)")
        ->capture_default_str()
        ->check(CLI::Range(std::int64_t{0}, std::numeric_limits<std::int64_t>::max()));
    command
        ->add_option("--unit-tolerance", options->unitTolerance, "how far the length of Euler parameters may be from 1")
        ->capture_default_str()
        ->check(RealArgument("a tolerance", {}, "X>0"));
    command
        ->add_option("--threads", options->threads,
                     "check pieces of the steps on this many threads (default: the processors kvd may run on; never "
                     "more than those, nor than memory allows); the report is the same for any number")
        ->check(CLI::Range(1u, 1024u));
    SetFooter(*command, "Several files: a report each; with --json, an array of their documents. The exit status is the highest.",
              {{kExitOk, "clean"},
               {kExitFindings, "defects found"},
               {kExitUsage},
               {kExitUnreadable,
                "the file cannot be opened, is no regular file, has no Kvd header, or the plug-in refuses to open "
                "it (the finding that explains it is listed), or it changed while it was read"}});
    command->callback([options, &exitStatus] {
        exitStatus = ReportEachFile("check", options->paths, options->json, [&options](const std::string& path) {
            options->path = path;
            return RunCheck(*options);
        });
    });
}

}  // namespace kvdtool
