// kvd check: every defect of a file that changes what the host shows, each with its byte offset.
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "file/BlockKinds.h"
#include "file/ByteOrder.h"
#include "file/KvdFile.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/HeaderFacts.h"
#include "tools/kvd/JsonFloat.h"
#include "tools/kvd/Progress.h"
#include "tools/kvd/ReportCommon.h"

namespace kvdtool {
namespace {

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

struct CheckOptions {
    std::string path;
    bool json = false;
    std::size_t maxPerCode = 20;
    float unitTolerance = 1e-3f;
};

// Every finding is counted; the first few of each code are kept, so a file with a defect in every
// step still costs bounded memory and output.
class Findings {
public:
    explicit Findings(std::size_t maxPerCode) : maxPerCode(maxPerCode) {}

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

private:
    std::size_t maxPerCode;
    std::vector<Fault> kept;
    std::map<std::string, std::uint64_t> counts;
    std::uint64_t total = 0;
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

void CheckProbe(const HeaderFacts& facts, Findings& findings) {
    const auto real = [&](std::uint64_t offset, const char* name, float value) {
        if (!(value >= 0.0f)) {
            findings.Add({"PROBE_REFUSES_REAL", offset, std::string(name) + " >= 0", FloatText(value),
                          std::string("the probe refuses a negative or NaN ") + name +
                              ": the host does not offer to open the file"});
        }
    };
    real(4, "headerReal1", facts.headerReal1);
    real(8, "headerReal2", facts.headerReal2);
    if (facts.stepCount < 1) {
        findings.Add({"PROBE_REFUSES_STEP_COUNT", 12, "stepCount >= 1", std::to_string(facts.stepCount),
                      "the probe refuses a file announcing no step: the host does not offer to open it"});
    }
    if (facts.blockCount < 1) {
        findings.Add({"PROBE_REFUSES_BLOCK_COUNT", 16, "blockCount >= 1", std::to_string(facts.blockCount),
                      "the probe refuses a file announcing no block: the host does not offer to open it"});
    }
}

void CheckOpenRefused(const HeaderFacts& facts, Findings& findings) {
    if (facts.catalogueFault) {
        findings.Add(*facts.catalogueFault);
    } else if (facts.stepCount < 0) {
        findings.Add({"STEP_COUNT_NEGATIVE", 12, "stepCount >= 0", std::to_string(facts.stepCount),
                      "a negative step count: the plug-in refuses to open the file"});
    } else {
        findings.Add({"OPEN_REFUSED", 20, "a catalogue the plug-in accepts", "a refusal kvd cannot explain",
                      "the plug-in refuses to open the file"});
    }
}

void CheckCatalogue(const kvd::KvdFile& file, const HeaderFacts& facts, Findings& findings) {
    std::size_t firstRigid = kNotFound;
    std::size_t lastMarkerForce = kNotFound;
    for (std::size_t i = 0; i < file.entities.size(); ++i) {
        const kvd::EntityRecord& block = file.entities[i];
        if (!kvd::IsDecodedBlock(block.typeCode) && block.name == kvd::kMarkerForceName) {
            lastMarkerForce = i;
        }
    }
    for (std::size_t i = 0; i < file.entities.size(); ++i) {
        const kvd::EntityRecord& block = file.entities[i];
        const BlockFacts& at = facts.blocks[i];
        const std::string label = "block " + std::to_string(i) + " " + Quoted(block.name);
        if (kvd::IsFlexibleBodyBlock(block.typeCode) && block.members.empty()) {
            findings.Add({"FLEXIBLE_BODY_NO_MEMBERS", at.memberCountOffset, "at least 1 member", "0 members",
                          "flexible body " + label + " has no member to be known by: the host never sees it"});
        }
        if (kvd::IsRigidPartBlock(block.typeCode)) {
            if (firstRigid == kNotFound) {
                firstRigid = i;
            } else {
                findings.Add({"SEVERAL_RIGID_BLOCKS", at.offset, "one rigid-part block", "another one, " + label,
                              "only the first rigid-part block (block " + std::to_string(firstRigid) +
                                  ") reaches the host; the parts of " + label + " are not shown"});
            }
        }
        if (!kvd::IsDecodedBlock(block.typeCode) && block.name == kvd::kMarkerForceName && i != lastMarkerForce) {
            findings.Add({"SEVERAL_MARKER_FORCE_BLOCKS", at.offset, "one \"Marker Force\" block",
                          "another one, " + label,
                          "only the last \"Marker Force\" block (block " + std::to_string(lastMarkerForce) +
                              ") is read; the forces of " + label + " are not"});
        }
    }
}

void CheckIndexEnd(RawFile& raw, const kvd::KvdFile& file, const HeaderFacts& facts, Findings& findings) {
    const std::size_t indexed = file.timeSteps.size();
    const IndexStop stop = DescribeIndexStop(raw, facts, file.FrameBytes(), indexed);
    const std::string announced = std::to_string(facts.stepCount) + " announced";
    const std::string record = "record " + std::to_string(indexed);
    switch (stop.reason) {
        case IndexStop::Reason::AllAnnounced:
            if (facts.size > stop.end) {
                findings.Add({"TRAILING_BYTES", stop.end, "the file to end at offset " + std::to_string(stop.end),
                              std::to_string(facts.size - stop.end) + " more bytes",
                              "bytes after the last of the " + announced + " steps: they are never read"});
            }
            break;
        case IndexStop::Reason::FileEnds:
            findings.Add({"STEPS_MISSING", stop.end, announced + " steps",
                          std::to_string(indexed) + " records in the file",
                          "the file ends after " + std::to_string(indexed) + " of the " + announced + " steps"});
            break;
        case IndexStop::Reason::RecordTruncated:
            findings.Add({"RECORD_TRUNCATED", stop.offset, std::to_string(stop.recordBytes) + " bytes of " + record,
                          std::to_string(facts.size - stop.offset) + " bytes to the end of the file",
                          "the file ends inside " + record + ": the index stops there, with " +
                              std::to_string(indexed) + " of the " + announced + " steps"});
            break;
        case IndexStop::Reason::StepNumberWrong:
            findings.Add({"STEP_NUMBER_WRONG", stop.offset, "step number " + std::to_string(indexed + 1),
                          "step number " + std::to_string(stop.foundStepNumber),
                          record + " (from offset " + std::to_string(stop.end) +
                              ") carries another step number: the index stops there, with " + std::to_string(indexed) +
                              " of the " + announced + " steps"});
            break;
        case IndexStop::Reason::Unexplained:
            findings.Add({"INDEX_STOPPED", stop.offset, announced + " steps",
                          std::to_string(indexed) + " steps in the index",
                          "the index stops at " + record + " for a reason kvd cannot tell"});
            break;
    }
}

void CheckTimes(const kvd::KvdFile& file, Findings& findings) {
    const std::vector<kvd::TimeStepEntry>& steps = file.timeSteps;
    for (std::size_t j = 0; j < steps.size(); ++j) {
        const float time = steps[j].time;
        const std::uint64_t offset = steps[j].position - 4;
        const std::string step = "step " + std::to_string(j);
        if (!std::isfinite(time)) {
            std::string message = step + ": ";
            if (j == 0) {
                message += "the reference step's time";
            } else if (std::isnan(time)) {
                message += "the host never finds this step by its time and shows nothing for simulation ";
                message += std::to_string(j - 1);
            } else {
                message += "a time the host cannot place on its time axis";
            }
            findings.Add({"TIME_NOT_FINITE", offset, "a finite time", FloatText(time), message});
        }
        if (j > 0 && steps[j - 1].time > time) {
            findings.Add({"TIMES_NOT_ASCENDING", offset, "a time >= " + FloatText(steps[j - 1].time), FloatText(time),
                          step + " comes earlier in time than step " + std::to_string(j - 1) +
                              ": the host plays the steps out of order and looks times up linearly"});
        }
        if (j == 0 || std::isnan(time)) {
            continue;
        }
        // The reader's own lookup: the host sees the first step with this time.
        const std::size_t found = file.EntryAtTime(time);
        if (found != j) {
            findings.Add({"TIME_REPEATED", offset, "a time no earlier step has",
                          FloatText(time) + ", the time of step " + std::to_string(found),
                          "the host shows step " + std::to_string(found) + "'s values for simulation " +
                              std::to_string(j - 1) + " (" + step + ")"});
        }
    }
}

// What the value scan needs to know of one catalogue block.
struct BlockLayout {
    const kvd::EntityRecord* entity = nullptr;
    std::size_t index = 0;
    bool decoded = false;
    std::vector<int> eulerSlot;  // per component: 0..3 for e0..e3, -1 otherwise
    bool hasEuler = false;
};

std::vector<BlockLayout> Layouts(const kvd::KvdFile& file) {
    static const char* const kEuler[] = {"e0", "e1", "e2", "e3"};
    std::vector<BlockLayout> layouts;
    for (std::size_t i = 0; i < file.entities.size(); ++i) {
        const kvd::EntityRecord& entity = file.entities[i];
        BlockLayout layout{&entity, i, kvd::IsDecodedBlock(entity.typeCode), {}, false};
        for (const std::string& name : entity.componentNames) {
            int slot = -1;
            for (int e = 0; e < 4; ++e) {
                if (name == kEuler[e]) {
                    slot = e;
                }
            }
            layout.eulerSlot.push_back(slot);
            layout.hasEuler = layout.hasEuler || (layout.decoded && slot >= 0);
        }
        layouts.push_back(std::move(layout));
    }
    return layouts;
}

// One step's data block read front to back in pieces, so a step of any size costs a bounded buffer.
class ValueReader {
public:
    ValueReader(RawFile& file, bool swap) : file(file), swap(swap) {}

    void Start(std::uint64_t position, std::uint64_t bytes) {
        next = position;
        end = position + bytes;
        bufferStart = position;
        filled = 0;
    }
    float Next(std::uint64_t& offset) {
        if (next + 4 > bufferStart + filled) {
            Refill();
        }
        offset = next;
        const std::size_t at = static_cast<std::size_t>(next - bufferStart);
        next += 4;
        return at + 4 <= filled ? kvd::LoadFloat(buffer.data() + at, swap) : 0.0f;
    }

private:
    void Refill() {
        const std::uint64_t left = end - next;
        buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, kPieceBytes)));
        bufferStart = next;
        filled = file.ReadAt(next, buffer.data(), buffer.size());
    }

    static constexpr std::uint64_t kPieceBytes = 1024 * 1024;
    RawFile& file;
    bool swap;
    std::vector<unsigned char> buffer;
    std::uint64_t next = 0;
    std::uint64_t end = 0;
    std::uint64_t bufferStart = 0;
    std::size_t filled = 0;
};

void CheckValues(RawFile& raw, const kvd::KvdFile& file, const CheckOptions& options, Findings& findings) {
    const std::vector<BlockLayout> layouts = Layouts(file);
    char tolerance[32];
    std::snprintf(tolerance, sizeof tolerance, "%g", static_cast<double>(options.unitTolerance));
    ValueReader values(raw, file.stream.swapBytes);
    Progress progress("kvd check", file.timeSteps.size());
    for (std::size_t k = 0; k < file.timeSteps.size(); ++k) {
        progress.Update(k);
        values.Start(file.timeSteps[k].position, file.FrameBytes());
        for (const BlockLayout& layout : layouts) {
            const kvd::EntityRecord& entity = *layout.entity;
            for (const kvd::EntityMember& member : entity.members) {
                float euler[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                std::uint64_t eulerOffset = 0;
                bool eulerSeen = false;
                const auto where = [&](std::size_t c) {
                    return "step " + std::to_string(k) + ", block " + std::to_string(layout.index) + " " +
                           Quoted(entity.name) + " (" + BlockKindName(entity) + "), member " + Quoted(member.name) +
                           " (id " + std::to_string(member.id) + ")" +
                           (c < entity.componentNames.size() ? ", component " + Quoted(entity.componentNames[c])
                                                             : std::string());
                };
                for (std::size_t c = 0; c < entity.componentNames.size(); ++c) {
                    std::uint64_t offset = 0;
                    const float value = values.Next(offset);
                    if (!std::isfinite(value)) {
                        findings.Add({"VALUE_NOT_FINITE", offset, "a finite value", FloatText(value), where(c)});
                    }
                    if (layout.hasEuler && layout.eulerSlot[c] >= 0) {
                        euler[layout.eulerSlot[c]] = value;
                        eulerOffset = eulerSeen ? eulerOffset : offset;
                        eulerSeen = true;
                    }
                }
                if (!layout.hasEuler) {
                    continue;
                }
                const double length = std::sqrt(double{euler[0]} * euler[0] + double{euler[1]} * euler[1] +
                                                double{euler[2]} * euler[2] + double{euler[3]} * euler[3]);
                if (std::isfinite(length) && std::fabs(length - 1.0) > options.unitTolerance) {
                    findings.Add({"EULER_NOT_UNIT", eulerOffset,
                                  std::string("Euler parameters of length 1 within ") + tolerance,
                                  "length " + FloatText(static_cast<float>(length)),
                                  where(entity.componentNames.size()) +
                                      ": the rotation the host receives is distorted or, far off, zero"});
                }
            }
        }
    }
    progress.Finish();
}

nlohmann::ordered_json FaultJson(const Fault& fault) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%08llx", static_cast<unsigned long long>(fault.offset));
    return {{"code", fault.code},         {"offset", fault.offset}, {"offsetHex", hex},
            {"expected", fault.expected}, {"found", fault.found},   {"message", fault.message}};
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

void Report(const CheckOptions& options, const Findings& findings, bool readable, const std::string& note, int status) {
    Output out;
    const std::vector<Fault> listed = findings.Listed();
    if (options.json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const Fault& fault : listed) {
            list.push_back(FaultJson(fault));
        }
        nlohmann::ordered_json byCode = nlohmann::ordered_json::object();
        for (const auto& [code, count] : findings.Counts()) {
            byCode[code] = count;
        }
        const nlohmann::ordered_json document = {
            {"file", options.path},
            {"readable", readable},
            {"findings", std::move(list)},
            {"summary", {{"findings", findings.Total()}, {"listed", listed.size()}, {"byCode", std::move(byCode)}}},
            {"exitStatus", status}};
        out.Write(document.dump() + "\n");
    } else {
        out.Write("kvd check " + options.path + "\n");
        for (const Fault& fault : listed) {
            out.Write(fault.code + " at " + OffsetText(fault.offset) + ": expected " + fault.expected + ", found " +
                      fault.found + "\n    " + fault.message + "\n");
        }
        if (!note.empty()) {
            out.Write(note + "\n");
        }
        out.Write(SummaryText(findings, listed.size()));
    }
    out.Close();
}

int RunCheck(const CheckOptions& options) {
    Findings findings(options.maxPerCode);
    RawFile raw(options.path);
    const HeaderFacts facts = ReadHeaderFacts(raw);
    const auto unreadable = [&](const std::string& note) {
        Report(options, findings, false, note, kExitUnreadable);
        return kExitUnreadable;
    };
    if (!facts.opened) {
        findings.Add({"CANNOT_OPEN", 0, "a file kvd can read", std::strerror(errno), "the file cannot be opened"});
        return unreadable("not readable: the file cannot be opened");
    }
    if (!facts.versionMark) {
        char word[32];
        std::snprintf(word, sizeof word, "0x%08" PRIx32, facts.firstWord);
        findings.Add({"NOT_KVD", 0, "version word 2 or 3 in either byte order",
                      facts.firstBytes < 4 ? std::to_string(facts.size) + " bytes in all" : std::string(word),
                      "not a Kvd file: the probe refuses it"});
        return unreadable("not readable as a Kvd file");
    }
    if (!facts.headerComplete) {
        findings.Add({"HEADER_SHORT", facts.size, "a 20-byte header", std::to_string(facts.size) + " bytes in all",
                      "the file ends inside its header"});
        return unreadable("not readable as a Kvd file");
    }
    CheckProbe(facts, findings);
    const kvd::KvdFile file(options.path, false);
    if (!file.valid) {
        CheckOpenRefused(facts, findings);
        return unreadable("not readable: the plug-in refuses to open the file, and the host shows no time step");
    }
    if (!facts.catalogueRead || facts.blocks.size() != file.entities.size() ||
        (!file.timeSteps.empty() && file.timeSteps.front().position != facts.catalogueEnd + 4)) {
        std::fprintf(stderr,
                     "kvd check: kvd's own reading of the catalogue disagrees with the plug-in's; "
                     "offsets past the catalogue are not checked\n");
        CheckTimes(file, findings);
    } else {
        CheckCatalogue(file, facts, findings);
        CheckIndexEnd(raw, file, facts, findings);
        CheckTimes(file, findings);
        CheckValues(raw, file, options, findings);
    }
    const int status = findings.Total() == 0 ? kExitOk : kExitFindings;
    const std::size_t simulations = file.timeSteps.empty() ? 0 : file.timeSteps.size() - 1;
    Report(options, findings, true,
           "the host is offered " + std::to_string(simulations) + " simulations of " +
               std::to_string(file.entities.size()) + " blocks",
           status);
    return status;
}

void AddCheck(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<CheckOptions>();
    CLI::App* command = app.add_subcommand(
        "check", "Validate a file: each finding with a stable code, its byte offset, expected and found");
    command->add_option("FILE", options->path, "the Kvd result file")->required();
    command->add_flag("--json", options->json, "write one JSON document instead of text");
    command
        ->add_option("--max-per-code", options->maxPerCode,
                     "list at most this many findings of each code; 0 lists all (all are counted)")
        ->capture_default_str();
    command
        ->add_option("--unit-tolerance", options->unitTolerance, "how far the length of Euler parameters may be from 1")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    command->footer(
        "Exit status: 0 clean, 1 findings, 2 usage, 3 not readable as a Kvd file (cannot be opened, no Kvd "
        "header, or the plug-in refuses to open it; the finding that explains it is listed).");
    command->callback([options, &exitStatus] { exitStatus = RunCheck(*options); });
}

const RegisterCommand registration{{50, AddCheck}};

}  // namespace
}  // namespace kvdtool
