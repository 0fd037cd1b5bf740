// kvd frame's document as one call sequence of the output layer (contents/Printer.h): the decoded values of
// one index entry, as the frame reader hands them to the data sets, and the blocks it passes over with the
// values the file stores. kvd writes it as text or JSON; the Python module's frame() builds its mapping from
// the same calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "contents/Printer.h"
#include "contents/ReportCommon.h"
#include "file/KvdFile.h"

namespace kvdtool {

// The index entry shown, and with a choice of bodies whether a body of the kind and id is asked for: the
// document then holds those bodies alone. Without one it holds every block.
struct FrameShown {
    std::uint64_t step = 0;
    std::function<bool(bool flexible, std::int32_t id)> wants;
    bool Limited() const { return static_cast<bool>(wants); }
};

// The members of a decoded block that are shown: all of them without a choice of bodies; with one, the asked
// rigid parts of the host's rigid-part block, and every member of an asked flexible body (the block the
// modal queries answer for its id).
std::vector<std::size_t> ShownMembers(const FrameShown& shown, const kvd::KvdFile& file, const kvd::FrameRecord& frame,
                                      std::size_t decoded);

// The frame record at shown.step, and into passed the values of the blocks the frame reader passes over at
// the step, by catalogue index (empty for the others; none with a choice of bodies); nullptr for an entry the
// index does not have. Read before anything is written, so that a file that changed meanwhile (a
// ReadFailure, thrown here) leaves no partial document.
const kvd::FrameRecord* ReadFrame(kvd::KvdFile& file, const FrameShown& shown, std::vector<std::vector<float>>& passed);

namespace framedocument {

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
    static constexpr std::string_view kFirst[] = {"    x ",  "    y ",  "    z ", "    e0 ",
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

// The marker forces and moments: in the text a line of each per marker, in JSON a list of each.
template <typename P>
void Forces(P& p, const kvd::KvdFile& file, const kvd::FrameRecord& frame, const kvd::EntityRecord* forceBlock) {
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

}  // namespace framedocument

// The document of the frame record at shown.step of the file at path, and passed, as ReadFrame read them.
// The text walks the catalogue in order, a passed-over block where it stands; the JSON document lists the
// decoded blocks under "blocks" and the passed-over ones under "passedOver".
template <typename P>
void WriteFrame(P& p, std::string_view path, const kvd::KvdFile& file, const kvd::FrameRecord& frame,
                const FrameShown& shown, const std::vector<std::vector<float>>& passed) {
    using namespace framedocument;
    const bool limited = shown.Limited();
    ObjectScope<P> document(p);
    p.Name(JsonOnly("file"), path);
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
            if (plan.blocks[b].kind == kvd::BlockPlan::Passed && !limited) {
                if constexpr (!P::kJson) {
                    Entity(p, file, entity);
                    p.Text(" passed over\n");
                    PassedValues(p, entity, passed[b]);
                }
            }
            if (decoded >= frame.blocks.size() || frame.blocks[decoded].entity != &entity) {
                continue;
            }
            const std::vector<std::size_t> members = ShownMembers(shown, file, frame, decoded);
            const kvd::FrameBlock& block = frame.blocks[decoded++];
            if (members.empty() && limited) {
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
        for (std::size_t b = 0; b < plan.blocks.size() && !limited; ++b) {
            if (plan.blocks[b].kind == kvd::BlockPlan::Passed) {
                ObjectScope<P> scope(p);
                Entity(p, file, file.entities[b]);
                PassedValues(p, file.entities[b], passed[b]);
            }
        }
    }
    // With a choice of bodies the document holds the bodies alone: the marker forces are no body's.
    Forces(p, file, frame, limited ? nullptr : frame.markerForceBlock);
}

}  // namespace kvdtool
