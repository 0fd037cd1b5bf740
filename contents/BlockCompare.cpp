// Blocks matched by name, members by id, components by name, and their measures step by step.
#include "contents/BlockCompare.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace kvdtool {
namespace {

// Pairs the blocks of two catalogues, then measures how far their values lie apart, one step pair
// at a time. MatchCatalogues pairs blocks and has MatchBlocks pair the members and components of
// each, while whatever has no partner goes to one shared layout list. PlanMeasures turns a matched
// block into measures and sizes its summaries and references, which AccumulateBlock then fills.
// That order is required, since AccumulateBlock indexes those vectors without checking them. The
// reference step pair belongs first, because the orientation magnitudes of later pairs are angles
// from what it stored.
std::vector<std::string> BlockNames(const std::vector<kvd::EntityRecord>& blocks) {
    std::vector<std::string> names;
    names.reserve(blocks.size());
    for (const kvd::EntityRecord& block : blocks) {
        names.push_back(block.name);
    }
    return names;
}

// Ids are kept in member order, so an index that comes back from the matching is also an index
// into block.members.
std::vector<std::int32_t> MemberIds(const kvd::EntityRecord& block) {
    std::vector<std::int32_t> ids;
    ids.reserve(block.members.size());
    for (const kvd::EntityMember& member : block.members) {
        ids.push_back(member.id);
    }
    return ids;
}

// Sets the index of the side that has the block and leaves the other empty, which tells a reader
// of the list which catalogue to look in.
LayoutDifference OnlyIn(bool inA, std::size_t index, const kvd::EntityRecord& block) {
    LayoutDifference difference;
    difference.what = inA ? LayoutDifference::OnlyInA : LayoutDifference::OnlyInB;
    difference.block = block.name;
    (inA ? difference.indexA : difference.indexB) = index;
    return difference;
}

// The differences of two blocks of one name, and their comparison.
BlockComparison MatchBlocks(std::size_t a, std::size_t b, const kvd::EntityRecord& x, const kvd::EntityRecord& y,
                            std::vector<LayoutDifference>& layout) {
    BlockComparison block;
    block.name = x.name;
    block.a = a;
    block.b = b;
    // Each difference found below starts as a copy of this, so it carries the places of both
    // blocks even when only one side has the member or component.
    LayoutDifference base;
    base.block = x.name;
    base.indexA = a;
    base.indexB = b;
    // A differing type code is recorded but does not end the match: members and components are
    // still paired and can be measured.
    if (x.typeCode != y.typeCode) {
        LayoutDifference difference = base;
        difference.what = LayoutDifference::TypeCode;
        difference.typeCodeA = x.typeCode;
        difference.typeCodeB = y.typeCode;
        layout.push_back(difference);
    }
    // The pairs hold places, not ids. With ids 1, 2 in A and 2, 1 in B, id 1 pairs place 0 of A
    // with place 1 of B.
    const Matching members = MatchInOrder(MemberIds(x), MemberIds(y));
    for (const Matching::Pair& pair : members.pairs) {
        block.members.push_back({pair.a, pair.b, x.members[pair.a].id, x.members[pair.a].name});
    }
    const auto member = [&](LayoutDifference::What what, const kvd::EntityMember& m) {
        LayoutDifference difference = base;
        difference.what = what;
        difference.member = m.id;
        difference.memberName = m.name;
        layout.push_back(difference);
    };
    for (const std::size_t j : members.onlyInA) {
        member(LayoutDifference::OnlyInA, x.members[j]);
    }
    for (const std::size_t j : members.onlyInB) {
        member(LayoutDifference::OnlyInB, y.members[j]);
    }
    const Matching components = MatchInOrder(x.componentNames, y.componentNames);
    block.components = components.pairs;
    const auto component = [&](LayoutDifference::What what, const std::string& name) {
        LayoutDifference difference = base;
        difference.what = what;
        difference.component = name;
        layout.push_back(difference);
    };
    for (const std::size_t k : components.onlyInA) {
        component(LayoutDifference::OnlyInA, x.componentNames[k]);
    }
    for (const std::size_t k : components.onlyInB) {
        component(LayoutDifference::OnlyInB, y.componentNames[k]);
    }
    return block;
}

// The slots below kSlotE0 are the position and those from it on the orientation, so one comparison
// serves both questions. The use is tested first because force, moment and stored components also
// have a field number, which would otherwise read as a position slot.
bool HasField(const BlockSeries& series, bool orientation) {
    for (std::size_t k = 0; k < series.Components(); ++k) {
        if (series.Use(k) == ComponentUse::Pose && (series.FieldOf(k) >= kvd::kSlotE0) == orientation) {
            return true;
        }
    }
    return false;
}

// The components that fill the position's or the orientation's fields, in field order.
std::vector<std::string> FieldNames(const BlockSeries& series, bool orientation) {
    std::vector<std::pair<std::uint8_t, std::string>> fields;
    for (std::size_t k = 0; k < series.Components(); ++k) {
        if (series.Use(k) == ComponentUse::Pose && (series.FieldOf(k) >= kvd::kSlotE0) == orientation) {
            fields.emplace_back(series.FieldOf(k), series.Block().componentNames[k]);
        }
    }
    // Pairs sort by slot first, and no two components share a slot, so the names never decide the
    // order. A block that stores z, x, y is listed as x, y, z.
    std::sort(fields.begin(), fields.end());
    std::vector<std::string> names;
    names.reserve(fields.size());
    for (auto& field : fields) {
        names.push_back(std::move(field.second));
    }
    return names;
}

// Pose and Stored both end as Value, but PlanMeasures skips a pair with a pose on either side
// before it asks, so from there only Stored takes that way.
Quantity QuantityOf(ComponentUse use) {
    switch (use) {
        case ComponentUse::Modal:
            return Quantity::Modal;
        case ComponentUse::Force:
            return Quantity::Force;
        case ComponentUse::Moment:
            return Quantity::Moment;
        case ComponentUse::Pose:
        case ComponentUse::Stored:
            break;
    }
    return Quantity::Value;
}

double ToleranceOf(Quantity quantity, const DiffTolerances& tolerances) {
    switch (quantity) {
        case Quantity::Translation:
        case Quantity::Position:
            return tolerances.translation;
        case Quantity::Rotation:
        case Quantity::Orientation:
            return tolerances.angleDegrees;
        case Quantity::Mode:
        case Quantity::Modal:
            return tolerances.modal;
        case Quantity::Force:
            return tolerances.force;
        case Quantity::Moment:
            return tolerances.moment;
        case Quantity::Value:
            break;
    }
    return tolerances.value;
}

}  // namespace

// Counts member and measure combinations, not members: one member beyond tolerance in both
// position and orientation counts twice.
std::size_t BlockComparison::Differing() const {
    return static_cast<std::size_t>(
        std::count_if(summaries.begin(), summaries.end(), [](const MeasureSummary& s) { return s.Differs(); }));
}

CatalogueMatch MatchCatalogues(const std::vector<kvd::EntityRecord>& a, const std::vector<kvd::EntityRecord>& b) {
    const Matching blocks = MatchInOrder(BlockNames(a), BlockNames(b));
    CatalogueMatch match;
    // Walked in A's order, so the differences come as A lists its blocks.
    std::vector<std::size_t> partner(a.size(), b.size());
    for (const Matching::Pair& pair : blocks.pairs) {
        // b.size() is no valid index into b, so an entry still holding it after this loop marks a
        // block of A without a partner.
        partner[pair.a] = pair.b;
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (partner[k] == b.size()) {
            match.layout.push_back(OnlyIn(true, k, a[k]));
        } else {
            // MatchBlocks appends to the same layout list, so the differences inside a matched
            // block fall between those of the blocks around it in A.
            match.blocks.push_back(MatchBlocks(k, partner[k], a[k], b[partner[k]], match.layout));
        }
    }
    for (const std::size_t k : blocks.onlyInB) {
        match.layout.push_back(OnlyIn(false, k, b[k]));
    }
    return match;
}

void PlanMeasures(BlockComparison& block, const BlockSeries& a, const BlockSeries& b) {
    // Planning again starts afresh: the measures, summaries and references of an earlier plan are
    // all replaced.
    block.measures.clear();
    for (const bool orientation : {false, true}) {
        if (HasField(a, orientation) || HasField(b, orientation)) {
            BlockMeasure measure;
            measure.quantity = orientation ? Quantity::Orientation : Quantity::Position;
            // A names the fields when it decodes them, otherwise B does. The side without such
            // fields takes part with the zeros that PoseOf gives.
            measure.names = FieldNames(HasField(a, orientation) ? a : b, orientation);
            block.measures.push_back(std::move(measure));
        }
    }
    for (const Matching::Pair& pair : block.components) {
        // A pose field is measured with its position or orientation.
        if (a.Use(pair.a) == ComponentUse::Pose || b.Use(pair.b) == ComponentUse::Pose) {
            continue;
        }
        // The quantity, and with it the tolerance, follows A's use alone: a component that is
        // modal in A and merely stored in B is measured as modal.
        block.measures.push_back({QuantityOf(a.Use(pair.a)), pair.a, pair.b, {a.Block().componentNames[pair.a]}});
    }
    // Must follow the last push to measures, since Summary finds its place by their number: with 3
    // measures, member 2 and measure 1 lie at 2 * 3 + 1 = 7.
    block.summaries.assign(block.members.size() * block.measures.size(), MeasureSummary{});
    block.referenceA.assign(block.members.size(), {});
    block.referenceB.assign(block.members.size(), {});
}

void AccumulateBlock(BlockComparison& block, const StepPair& step, const BlockSeries& seriesA,
                     const std::vector<float>& valuesA, std::size_t ea, const BlockSeries& seriesB,
                     const std::vector<float>& valuesB, std::size_t eb, const DiffTolerances& tolerances,
                     const BlockObserver& beyond) {
    static constexpr float kOrigin[3] = {0.0f, 0.0f, 0.0f};
    const bool reference = step.Reference();
    for (std::size_t m = 0; m < block.members.size(); ++m) {
        // Each side is read at its own place of the member, as the two files may list the same ids
        // in different orders.
        const std::span<const float> rowA = seriesA.Row(valuesA, ea, block.members[m].a);
        const std::span<const float> rowB = seriesB.Row(valuesB, eb, block.members[m].b);
        float poseA[kvd::kPoseFields];
        float poseB[kvd::kPoseFields];
        seriesA.PoseOf(rowA, poseA);
        seriesB.PoseOf(rowB, poseB);
        if (reference) {
            // Stored before the measures run, so the reference step pair is itself measured
            // against its own orientation and not against the zeros from PlanMeasures.
            std::copy(poseA + kvd::kSlotE0, poseA + kvd::kPoseFields, block.referenceA[m].begin());
            std::copy(poseB + kvd::kSlotE0, poseB + kvd::kPoseFields, block.referenceB[m].begin());
        }
        for (std::size_t n = 0; n < block.measures.size(); ++n) {
            const BlockMeasure& measure = block.measures[n];
            // Its spans point into the local poses or into the rows of this step's values, so an
            // observer that keeps them beyond its call must copy the numbers.
            QuantityDifference difference{measure.quantity, 0, {}, {}, 0.0};
            double magnitudeA = 0.0;
            double magnitudeB = 0.0;
            if (measure.quantity == Quantity::Position) {
                difference.a = std::span<const float>(poseA, 3);
                difference.b = std::span<const float>(poseB, 3);
                difference.difference = TranslationDifference(poseA, poseB);
                // The magnitudes feed the relative tolerance; for a position it is the distance
                // from the origin.
                magnitudeA = TranslationDifference(kOrigin, poseA);
                magnitudeB = TranslationDifference(kOrigin, poseB);
            } else if (measure.quantity == Quantity::Orientation) {
                difference.a = std::span<const float>(poseA + kvd::kSlotE0, 4);
                difference.b = std::span<const float>(poseB + kvd::kSlotE0, 4);
                difference.difference = OrientationDifferenceDegrees(poseA + kvd::kSlotE0, poseB + kvd::kSlotE0);
                // An orientation is scaled by its angle from the same side's reference, so each
                // file is judged by its own rotation.
                magnitudeA = OrientationDifferenceDegrees(block.referenceA[m].data(), poseA + kvd::kSlotE0);
                magnitudeB = OrientationDifferenceDegrees(block.referenceB[m].data(), poseB + kvd::kSlotE0);
            } else {
                difference.a = rowA.subspan(measure.componentA, 1);
                difference.b = rowB.subspan(measure.componentB, 1);
                difference.difference = ValueDifference(difference.a[0], difference.b[0]);
                magnitudeA = std::fabs(difference.a[0]);
                magnitudeB = std::fabs(difference.b[0]);
            }
            MeasureSummary& summary = block.Summary(m, n);
            // The empty maxAt lets the first step pair in even when its difference is 0. The
            // strict comparison keeps the earliest of equal maxima: 0.2, 0.5, 0.5 leaves maxAt at
            // the second pair.
            if (!summary.maxAt || difference.difference > summary.max) {
                summary.max = difference.difference;
                summary.maxAt = step;
            }
            // Tested after the maximum is updated, so a summary also shows the largest difference
            // of a measure that stayed within tolerance.
            if (Passes(difference.difference, ToleranceOf(measure.quantity, tolerances), tolerances.relative,
                       magnitudeA, magnitudeB)) {
                continue;
            }
            if (!summary.firstBeyond) {
                summary.firstBeyond = step;
            }
            // An empty std::function throws when called, hence the test. The observer hears of
            // each failing step pair, while firstBeyond keeps only the first.
            if (beyond) {
                beyond({&block, m, n}, difference);
            }
        }
    }
}

}  // namespace kvdtool
