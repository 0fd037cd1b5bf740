// kvd frame: the decoded values of one index entry, as the frame reader hands them to the data sets.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "file/KvdFile.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/Errors.h"
#include "tools/kvd/Output.h"
#include "tools/kvd/Printer.h"
#include "tools/kvd/ReportCommon.h"

namespace kvdtool {
namespace {

struct FrameOptions {
    std::string path;
    std::string stepText;  // as given, so a step no index has is reported as such
    std::uint64_t step = 0;
    bool json = false;
};

// The block's number, kind, type code and name; the text form writes the block line's part of them.
template <typename P>
void Entity(P& p, const kvd::KvdFile& file, const kvd::EntityRecord& entity) {
    p.Unsigned(Member("index", "block ["), static_cast<std::uint64_t>(&entity - file.entities.data()));
    p.Integer(JsonOnly("typeCode"), entity.typeCode);
    p.Word(Member("kind", "] "), BlockKindName(file, entity));
    p.Integer(TextOnly(" "), entity.typeCode);
    p.Name(Member("name", " \""), entity.name);
    p.Text("\"\n");
}

template <typename P>
void MemberName(P& p, const kvd::EntityMember& member) {
    p.Name(JsonOnly("name"), member.name);
    p.Integer(Member("id", "  id "), member.id);
    p.Name(TextOnly(" "), member.name);
    p.Text("\n");
}

template <typename P>
void Values(P& p, const kvd::EntityMember& member, const kvd::MemberValues& v) {
    ObjectScope<P> scope(p);
    MemberName(p, member);
    p.Float(Member("x", "    x "), v.x);
    p.Float(Member("y", "  y "), v.y);
    p.Float(Member("z", "  z "), v.z);
    p.Float(Member("e0", "\n    e0 "), v.e0);
    p.Float(Member("e1", "  e1 "), v.e1);
    p.Float(Member("e2", "  e2 "), v.e2);
    p.Float(Member("e3", "  e3 "), v.e3);
    p.Text("\n");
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

template <typename P>
void Report(P& p, const FrameOptions& options, const kvd::KvdFile& file, const kvd::FrameRecord& frame) {
    ObjectScope<P> document(p);
    p.Name(JsonOnly("file"), options.path);
    p.Unsigned(Member("step", "index entry "), options.step);
    p.Float(Member("time", ": time "), frame.time);
    p.Integer(Member("stepNumber", ", step number "), frame.stepNumber);
    p.Text("\n");
    {
        ListScope<P> blocks(p, "blocks");
        for (const kvd::FrameBlock& block : frame.blocks) {
            ObjectScope<P> scope(p);
            {
                ObjectScope<P> entity(p, "entity");
                Entity(p, file, *block.entity);
            }
            ListScope<P> members(p, "members");
            for (std::size_t j = 0; j < block.members.size(); ++j) {
                Values(p, block.entity->members[j], block.members[j]);
            }
        }
    }
    const kvd::EntityRecord* forceBlock = frame.markerForceBlock;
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
            for (std::size_t j = 0; j < values.size(); ++j) {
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
        for (std::size_t j = 0; j < frame.forces.size(); ++j) {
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

// A whole number in decimal, read as given: a sign, digits, nothing else.
bool IsWholeNumber(const std::string& text) {
    const std::size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    return text.size() > digits && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits), text.end(),
                                               [](char c) { return c >= '0' && c <= '9'; });
}

// The index entry of a step given as text; past any index (the largest value) when it is negative or larger
// than any 64-bit number.
std::uint64_t EntryOf(const std::string& text) {
    std::uint64_t entry = 0;
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), entry);
    return text[0] == '-' || error != std::errc() || end != text.data() + text.size()
               ? std::numeric_limits<std::uint64_t>::max()
               : entry;
}

int RunFrame(FrameOptions options) {
    options.step = EntryOf(options.stepText);
    kvd::KvdFile file(options.path, false);
    if (!ReadableOrReported("frame", file)) {
        return kExitUnreadable;
    }
    const kvd::FrameRecord* frame = file.FrameAtIndex(options.step);
    if (frame == nullptr) {
        ReportError("frame", options.path,
                    "has no index entry " + options.stepText + "; its index has " +
                        std::to_string(file.timeSteps.size()) + " entries");
        return kExitUsage;
    }
    Output out("frame");
    Print(
        options.json, [&out](std::string_view text) { out.Write(text); },
        [&](auto& printer) { Report(printer, options, file, *frame); });
    return out.Close() ? kExitOk : kExitUsage;
}

}  // namespace

void AddFrame(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<FrameOptions>();
    CLI::App* command = app.add_subcommand("frame",
                                           "Show the decoded values of one time step: every decoded block's members "
                                           "and the marker forces and moments");
    command->add_option("FILE", options->path, "the Kvd result file")->required();
    command->add_option("--step", options->stepText, "index entry to show, 0 being the reference step")
        ->required()
        ->check(CLI::Validator(
            [](const std::string& text) { return IsWholeNumber(text) ? std::string() : "not a whole number: " + text; },
            "INT"));
    command->add_flag("--json", options->json, "write one JSON document named after the frame record's fields");
    SetFooter(*command, "",
              {{kExitOk, "shown"}, {kExitUsage, "a bad argument, or no such index entry"}, {kExitUnreadable}});
    command->callback([options, &exitStatus] { exitStatus = RunFrame(*options); });
}

}  // namespace kvdtool
