// kvd frame: the decoded values of one index entry, asked by step or by time, as the frame reader hands them to
// the data sets.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contents/BlockSeries.h"
#include "file/BlockKinds.h"
#include "file/KvdFile.h"
#include "tools/kvd/BodyChoice.h"
#include "tools/kvd/Command.h"
#include "contents/Errors.h"
#include "contents/HostValues.h"
#include "contents/NumberFormat.h"
#include "tools/kvd/Output.h"
#include "contents/Printer.h"
#include "contents/ReadFailure.h"
#include "contents/ReportCommon.h"
#include "contents/StepAtTime.h"
#include "tools/kvd/NumberArgument.h"

namespace kvdtool {
namespace {

struct FrameOptions {
    std::string path;
    std::string stepText;  // as given, so a step no index has is reported as such
    std::string timeText;  // as given, for the message when no step has the time
    bool nearest = false;
    BodyChoice bodies;
    bool json = false;
};

// The index entry shown, and whether --body limits the output to some bodies.
struct Shown {
    std::uint64_t step = 0;
    bool limited = false;
};

// The block's number, kind, type code and name; the text form writes the block line's part of them.
template <typename P>
void Entity(P& p, const kvd::KvdFile& file, const kvd::EntityRecord& entity) {
    p.Unsigned(Member("index", "block ["), static_cast<std::uint64_t>(&entity - file.entities.data()));
    p.Integer(JsonOnly("typeCode"), entity.typeCode);
    p.Word(Member("kind", "] "), BlockKindName(file, entity));
    p.Integer(TextOnly(" "), entity.typeCode);
    p.Name(Member("name", " \""), entity.name);
    p.Text("\"");
}

template <typename P>
void MemberName(P& p, const kvd::EntityMember& member) {
    p.Name(JsonOnly("name"), member.name);
    p.Integer(Member("id", "  id "), member.id);
    p.Name(TextOnly(" "), member.name);
    p.Text("\n");
}

// The text shows the pose fields the block has components for, a line of translation and one of Euler
// parameters; the JSON document keeps every field of the record, 0 where the block has no component.
template <typename P>
void Values(P& p, const kvd::BlockPlan& plan, const kvd::EntityMember& member, const kvd::MemberValues& v) {
    static constexpr std::string_view kKeys[] = {"x", "y", "z", "e0", "e1", "e2", "e3"};
    static constexpr std::string_view kFirst[] = {"    x ", "    y ", "    z ", "    e0 ",
                                                  "    e1 ", "    e2 ", "    e3 "};
    static constexpr std::string_view kNext[] = {"  x ", "  y ", "  z ", "  e0 ", "  e1 ", "  e2 ", "  e3 "};
    ObjectScope<P> scope(p);
    MemberName(p, member);
    const float values[] = {v.x, v.y, v.z, v.e0, v.e1, v.e2, v.e3};
    for (const int first : {int{kvd::kSlotX}, int{kvd::kSlotE0}}) {
        const int last = first == kvd::kSlotX ? kvd::kSlotE0 : kvd::kSlotIgnored;
        bool started = false;
        for (int slot = first; slot < last; ++slot) {
            if (plan.poseSources[slot] == kvd::kNoComponent) {
                p.Float(JsonOnly(kKeys[slot]), values[slot]);
            } else {
                p.Float(Member(kKeys[slot], started ? kNext[slot] : kFirst[slot]), values[slot]);
                started = true;
            }
        }
        if (started) {
            p.Text("\n");
        }
    }
    if (!v.modalValues.empty()) {
        p.Text("    modal");
    }
    p.List("modalValues");
    for (std::size_t k = 0; k < v.modalValues.size(); ++k) {
        p.Integer(TextOnly("  q/"), v.modalIndices[k]);
        p.Float(Member({}, " "), v.modalValues[k]);
    }
    p.EndList();
    if (!v.modalValues.empty()) {
        p.Text("\n");
    }
    ListScope<P> indices(p, "modalIndices");
    for (const std::int64_t index : v.modalIndices) {
        p.Integer(JsonOnly(), index);
    }
}

// The members of a decoded block that are shown: all of them without --body; with it, the asked rigid parts
// of the host's rigid-part block, and every member of an asked flexible body (the block the modal queries
// answer for its id).
std::vector<std::size_t> ShownMembers(const FrameOptions& options, const Shown& shown, const kvd::KvdFile& file,
                                      const kvd::FrameRecord& frame, std::size_t decoded) {
    const kvd::FrameBlock& block = frame.blocks[decoded];
    std::vector<std::size_t> members;
    const bool rigid = decoded == frame.rigidPartBlock;
    const bool flexible = kvd::IsFlexibleBodyBlock(block.entity->typeCode) && !block.members.empty() &&
                          options.bodies.Wants(true, block.entity->members.front().id) &&
                          file.FlexibleBodyBlock(block.entity->members.front().id) == decoded;
    for (std::size_t j = 0; j < block.members.size(); ++j) {
        if (!shown.limited || flexible || (rigid && options.bodies.Wants(false, block.entity->members[j].id))) {
            members.push_back(j);
        }
    }
    return members;
}

// A block the frame reader passes over: each member's components as the file stores them, a line of
// them per member in the text.
template <typename P>
void PassedValues(P& p, const kvd::EntityRecord& entity, const std::vector<float>& values) {
    {
        ListScope<P> names(p, "components");
        for (const std::string& name : entity.componentNames) {
            p.Name(JsonOnly(), name);
        }
    }
    ListScope<P> list(p, "members");
    const std::size_t components = entity.componentNames.size();
    for (std::size_t j = 0; j < entity.members.size(); ++j) {
        ObjectScope<P> scope(p);
        MemberName(p, entity.members[j]);
        ListScope<P> row(p, "values");
        for (std::size_t k = 0; k < components; ++k) {
            p.Name(TextOnly(k == 0 ? "    " : "  "), entity.componentNames[k]);
            p.Float(Member({}, " "), values[j * components + k]);
        }
        if (components > 0) {
            p.Text("\n");
        }
    }
}

// The values of the blocks the frame reader passes over at the step, by catalogue index (empty for the
// others); none with --body, whose output holds the bodies alone.
std::vector<std::vector<float>> PassedOver(kvd::KvdFile& file, const Shown& shown) {
    std::vector<std::vector<float>> values(file.entities.size());
    for (std::size_t b = 0; b < file.entities.size() && !shown.limited; ++b) {
        if (file.Plan().blocks[b].kind == kvd::BlockPlan::Passed) {
            const std::size_t entry = shown.step;
            BlockSeries(file, b).Read({&entry, 1}, values[b]);
        }
    }
    return values;
}

template <typename P>
void Report(P& p, const FrameOptions& options, const Shown& shown, const kvd::KvdFile& file,
            const kvd::FrameRecord& frame, const std::vector<std::vector<float>>& passed) {
    ObjectScope<P> document(p);
    p.Name(JsonOnly("file"), options.path);
    p.Unsigned(Member("step", "step "), shown.step);
    if (shown.step == 0) {
        p.Null(JsonOnly("simulation"));
        p.Text(", the reference step");
    } else {
        p.Unsigned(Member("simulation", ", simulation "), shown.step - 1);
    }
    p.Float(Member("time", ": time "), frame.time);
    p.Integer(Member("stepNumber", ", stored step number "), frame.stepNumber);
    p.Text("\n");
    const kvd::FramePlan& plan = file.Plan();
    {
        ListScope<P> blocks(p, "blocks");
        std::size_t decoded = 0;  // the next of the frame's blocks, which follow the catalogue's order
        for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
            const kvd::EntityRecord& entity = file.entities[b];
            if (plan.blocks[b].kind == kvd::BlockPlan::Passed && !shown.limited) {
                if constexpr (!P::kJson) {
                    Entity(p, file, entity);
                    p.Text(" passed over\n");
                    PassedValues(p, entity, passed[b]);
                }
            }
            if (decoded >= frame.blocks.size() || frame.blocks[decoded].entity != &entity) {
                continue;
            }
            const std::vector<std::size_t> members = ShownMembers(options, shown, file, frame, decoded);
            const kvd::FrameBlock& block = frame.blocks[decoded++];
            if (members.empty() && shown.limited) {
                continue;
            }
            ObjectScope<P> scope(p);
            {
                ObjectScope<P> object(p, "entity");
                Entity(p, file, entity);
                p.Text("\n");
            }
            ListScope<P> list(p, "members");
            for (const std::size_t j : members) {
                Values(p, plan.blocks[b], entity.members[j], block.members[j]);
            }
        }
    }
    if constexpr (P::kJson) {
        ListScope<P> list(p, "passedOver");
        for (std::size_t b = 0; b < plan.blocks.size() && !shown.limited; ++b) {
            if (plan.blocks[b].kind == kvd::BlockPlan::Passed) {
                ObjectScope<P> scope(p);
                Entity(p, file, file.entities[b]);
                PassedValues(p, file.entities[b], passed[b]);
            }
        }
    }
    // With --body the output holds the bodies alone: the marker forces are no body's.
    const kvd::EntityRecord* forceBlock = shown.limited ? nullptr : frame.markerForceBlock;
    const std::size_t forces = forceBlock == nullptr ? 0 : frame.forces.size();
    if constexpr (P::kJson) {
        if (forceBlock != nullptr) {
            ObjectScope<P> entity(p, "markerForceBlock");
            Entity(p, file, *forceBlock);
        } else {
            p.Null(JsonOnly("markerForceBlock"));
        }
        for (const char* key : {"forces", "moments"}) {
            ListScope<P> list(p, key);
            const std::vector<kvd::Float3>& values = key[0] == 'f' ? frame.forces : frame.moments;
            for (std::size_t j = 0; j < forces; ++j) {
                ObjectScope<P> scope(p);
                p.Name(JsonOnly("name"), forceBlock->members[j].name);
                p.Integer(JsonOnly("id"), forceBlock->members[j].id);
                p.Float(JsonOnly("x"), values[j].x);
                p.Float(JsonOnly("y"), values[j].y);
                p.Float(JsonOnly("z"), values[j].z);
            }
        }
    } else if (forceBlock != nullptr) {
        p.Unsigned(TextOnly("forces and moments: block ["),
                   static_cast<std::uint64_t>(forceBlock - file.entities.data()));
        p.Name(TextOnly("] \""), forceBlock->name);
        p.Text("\"\n");
        for (std::size_t j = 0; j < forces; ++j) {
            MemberName(p, forceBlock->members[j]);
            const kvd::Float3& f = frame.forces[j];
            const kvd::Float3& t = frame.moments[j];
            p.Float(TextOnly("    fx "), f.x);
            p.Float(TextOnly("  fy "), f.y);
            p.Float(TextOnly("  fz "), f.z);
            p.Float(TextOnly("\n    tx "), t.x);
            p.Float(TextOnly("  ty "), t.y);
            p.Float(TextOnly("  tz "), t.z);
            p.Text("\n");
        }
    }
}

// The index entry of a step, given as the plain decimal text of a whole number; past any index (the largest
// value) when it is negative.
std::uint64_t EntryOf(const std::string& text) {
    std::uint64_t entry = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), entry);
    return error != std::errc() || end != text.data() + text.size() ? std::numeric_limits<std::uint64_t>::max()
                                                                     : entry;
}

int RunFrame(const FrameOptions& options) {
    kvd::KvdFile file(options.path, false);
    if (!ReadableOrReported("frame", file)) {
        return kExitUnreadable;
    }
    Shown shown;
    if (!options.timeText.empty()) {
        const StepAtTime found = FindStepAtTime(file, *TimeOf(options.timeText), options.nearest);
        if (!found.entry) {
            ReportError("frame", options.path,
                        NoStepAtTime(file, options.timeText, found, "--nearest takes the closest"));
            return kExitUsage;
        }
        shown.step = *found.entry;
    } else {
        shown.step = EntryOf(options.stepText);
    }
    const std::string missing = MissingBody(BodyIds(file), options.bodies);
    if (!missing.empty()) {
        ReportError("frame", options.path, missing);
        return kExitUsage;
    }
    shown.limited = options.bodies.Limited();
    const kvd::FrameRecord* frame = file.FrameAtIndex(shown.step);
    if (frame == nullptr) {
        ReportError("frame", options.path,
                    "has no index entry " + options.stepText + "; its index has " +
                        std::to_string(file.timeSteps.size()) + " entries");
        return kExitUsage;
    }
    // Read before anything is written, so a file that changed meanwhile (a ReadFailure, reported by Main.cpp)
    // leaves no partial report.
    const std::vector<std::vector<float>> passed = PassedOver(file, shown);
    ThrowIfChanged(file, {static_cast<std::size_t>(shown.step), static_cast<std::size_t>(shown.step) + 1});
    Output out("frame");
    if (!out.Open("", {options.path})) {
        return kExitUsage;
    }
    Print(
        options.json, [&out](std::string_view text) { out.Write(text); },
        [&](auto& printer) { Report(printer, options, shown, file, *frame, passed); });
    return out.Close() ? kExitOk : kExitUsage;
}

}  // namespace

void AddFrame(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<FrameOptions>();
    CLI::App* command = app.add_subcommand(
        "frame",
        "Show the decoded values of one time step, asked by step or by time: every block's members as the "
        "frame reader decodes them (the file's absolute positions and Euler parameters; kvd export gives the "
        "host's motion against the reference step), the blocks it passes over with the values the file stores, "
        "and the marker forces and moments");
    command->add_option("FILE", options->path, "the Kvd result file")->required();
    // Kept as text, so that a step no index has is reported as asked; a whole number all the same.
    CLI::Option* step =
        command->add_option("--step", options->stepText, "index entry to show, 0 being the reference step")
            ->type_name("INT");
    CLI::Option* time =
        command
            ->add_option("--time", options->timeText,
                         "show the step whose time is T rounded to the nearest float, exactly (-0 equals 0; "
                         "of equal times the lowest step, the reference step included)")
            ->check(TimeArgument())
            ->excludes(step);
    command->add_flag("--nearest", options->nearest, "with --time, the closest step when none has the time")
        ->needs(time);
    AddBodyOptions(*command, options->bodies,
                   "only this rigid part or flexible body and the block that holds it; repeatable");
    command->add_flag("--json", options->json, "write one JSON document named after the frame record's fields");
    SetFooter(*command, "",
              {{kExitOk, "shown"},
               {kExitUsage, "a bad argument, no such index entry, no step at the time, or no such body"},
               {kExitUnreadable}});
    command->callback([options, step, time, &exitStatus] {
        if (step->count() == 0 && time->count() == 0) {
            throw CLI::RequiredError("--step or --time");
        }
        exitStatus = RunFrame(*options);
    });
}

}  // namespace kvdtool
