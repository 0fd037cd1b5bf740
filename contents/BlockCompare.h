// The comparison of two files' blocks: their catalogues matched by block name, member id and component
// name (repeated ones in file order), what is found in one only, and per matched member the running summary
// of each measure over the steps compared: position and orientation of a decoded block's members, and every
// other component one by one. Nothing here writes a report.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contents/BlockSeries.h"
#include "contents/DiffCompare.h"
#include "file/EntityRecord.h"

namespace kvdtool {

// A step of each file compared: their index entries and times, and the simulations that show them (the
// lowest entry with its time, records/SimulationEntry.h). Entry 0 of both is the reference steps', which no
// simulation shows.
struct StepPair {
    std::size_t stepA = 0;
    std::size_t stepB = 0;
    float timeA = 0.0f;
    float timeB = 0.0f;
    std::size_t simulationA = 0;
    std::size_t simulationB = 0;

    bool Reference() const { return stepA == 0 && stepB == 0; }
};

// What one file has and the other lacks, or where two matched blocks differ in kind. Names are the file's
// bytes; a member or component is named only when the difference is its own.
struct LayoutDifference {
    enum What : std::uint8_t { OnlyInA, OnlyInB, TypeCode };
    What what = OnlyInA;
    std::string block;
    std::optional<std::size_t> indexA;  // the block's place in each catalogue that has it
    std::optional<std::size_t> indexB;
    std::optional<std::int32_t> member;
    std::string memberName;
    std::optional<std::string> component;
    std::int32_t typeCodeA = 0;  // for TypeCode
    std::int32_t typeCodeB = 0;
};

// One thing compared for every member pair of a matched block.
struct BlockMeasure {
    Quantity quantity = Quantity::Value;  // Position, Orientation, or a component's Modal, Force, Moment, Value
    std::size_t componentA = 0;           // a component's place in each block
    std::size_t componentB = 0;
    std::vector<std::string> names;       // the components measured, as A names them
};

// One measure of one member pair over the steps compared so far: its largest difference with the first
// step pair that reached it, and the first step pair where it did not pass its tolerance.
struct MeasureSummary {
    double max = 0.0;
    std::optional<StepPair> maxAt;
    std::optional<StepPair> firstBeyond;

    bool Differs() const { return firstBeyond.has_value(); }
};

// Two blocks of one name, k-th with k-th, their members paired by id and their components by name.
struct BlockComparison {
    struct Member {
        std::size_t a = 0;  // the member's place in each block
        std::size_t b = 0;
        std::int32_t id = 0;
        std::string name;   // as A names it
    };
    std::string name;
    std::size_t a = 0;      // the block's place in each catalogue
    std::size_t b = 0;
    std::vector<Member> members;
    std::vector<Matching::Pair> components;  // by name, in A's order
    std::vector<BlockMeasure> measures;
    std::vector<MeasureSummary> summaries;  // per member, per measure: members.size() * measures.size()
    // Per member pair, each side's orientation at the reference step: the rotations' angles from it scale
    // the relative tolerance of orientations.
    std::vector<std::array<float, 4>> referenceA;
    std::vector<std::array<float, 4>> referenceB;

    MeasureSummary& Summary(std::size_t member, std::size_t measure) {
        return summaries[member * measures.size() + measure];
    }
    const MeasureSummary& Summary(std::size_t member, std::size_t measure) const {
        return summaries[member * measures.size() + measure];
    }
    std::size_t Differing() const;
};

struct CatalogueMatch {
    std::vector<BlockComparison> blocks;    // in A's catalogue order; no measures yet
    std::vector<LayoutDifference> layout;   // in A's order, then what only B has
};

// The blocks matched by name, members by id and components by name. Type codes are compared, since the
// reader treats a block by its code; the order of blocks, members and components is not: values are
// matched by name wherever they lie. Member names are labels and not compared.
CatalogueMatch MatchCatalogues(const std::vector<kvd::EntityRecord>& a, const std::vector<kvd::EntityRecord>& b);

// The measures of a matched block, from what the frame reader makes of each side's components: a position
// and an orientation where either side decodes one, and each matched component that is no pose field; then
// a summary for every member pair.
void PlanMeasures(BlockComparison& block, const BlockSeries& a, const BlockSeries& b);

// A measure of a block's member at a step pair that did not pass its tolerance.
struct BlockDifference {
    const BlockComparison* block = nullptr;
    std::size_t member = 0;   // in block->members
    std::size_t measure = 0;  // in block->measures
};
using BlockObserver = std::function<void(const BlockDifference&, const QuantityDifference&)>;

// Adds one step pair of the block to its summaries: entry ea of valuesA as seriesA read it, against entry eb
// of valuesB. At the reference step each member's orientation is kept as its reference
// first. beyond, when given, is told each measure that did not pass, members and measures in order.
void AccumulateBlock(BlockComparison& block, const StepPair& step, const BlockSeries& seriesA,
                     const std::vector<float>& valuesA, std::size_t ea, const BlockSeries& seriesB,
                     const std::vector<float>& valuesB, std::size_t eb, const DiffTolerances& tolerances,
                     const BlockObserver& beyond = {});

}  // namespace kvdtool
