// The seed files: small honest files of each kind, then the same files cut short and padded; and pairs
// of them for the comparison.
#include "fuzz/SeedCorpus.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "fuzz/FilePair.h"
#include "tools/writer/KvdWriter.h"

namespace kvdfuzz {
namespace {

using kvdwriter::BlockContent;
using kvdwriter::Endian;
using kvdwriter::FileContent;
using kvdwriter::StepContent;

const std::vector<std::string> kPose = {"x", "y", "z", "e0", "e1", "e2", "e3"};

std::vector<std::string> PoseAnd(std::initializer_list<std::string> more) {
    std::vector<std::string> names = kPose;
    names.insert(names.end(), more);
    return names;
}

// Steps at the given times whose values turn slowly, so frames differ from the reference step.
std::vector<StepContent> Steps(const std::vector<BlockContent>& blocks, const std::vector<float>& times) {
    const std::size_t count = kvdwriter::ValueCount(blocks);
    std::vector<StepContent> steps;
    float phase = 0.0f;
    for (const float time : times) {
        StepContent step;
        step.time = time;
        for (std::size_t i = 0; i < count; ++i) {
            step.values.push_back(std::cos(phase + static_cast<float>(i)) * 0.5f);
        }
        phase += 0.3f;
        steps.push_back(step);
    }
    return steps;
}

BlockContent Rigid() { return {-10000, "Body", kPose, {{"P1", 7}, {"P2", 8}}}; }
BlockContent Flexible() { return {-9000, "Flex", PoseAnd({"q/1", "q/2", "q/7"}), {{"F1", 21}}}; }
// Upper-case component names, which the catalogue lower-cases, and the last flexible-body code.
BlockContent ShoutedFlexible() {
    return {-8000, "Flex2", {"X", "Y", "Z", "E0", "E1", "E2", "E3", "Q/5", "Q/-3"}, {{"F2", 22}, {"F3", 23}}};
}
BlockContent MarkerForce() {
    return {5, "Marker Force", {"fx", "fy", "fz", "tx", "ty", "tz"}, {{"M1", 31}, {"M2", 32}}};
}
BlockContent DecodedOnly() { return {-20000, "Extra", {"x", "y", "z"}, {{"X1", 41}}}; }
BlockContent PassedOver() { return {3, "Other", {"a", "b"}, {{"O1", 51}, {"O2", 52}}}; }

struct Base {
    const char* name;
    FileContent content;
    std::size_t steps;
};

FileContent WithSteps(std::vector<BlockContent> blocks, const std::vector<float>& times) {
    FileContent content;
    content.blocks = std::move(blocks);
    content.steps = Steps(content.blocks, times);
    return content;
}

std::vector<Base> Bases() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min();
    std::vector<Base> bases = {
        {"rigid", WithSteps({Rigid()}, {0.0f, 0.1f, 0.2f}), 3},
        {"flexible", WithSteps({Flexible(), ShoutedFlexible()}, {0.0f, 0.5f, 1.0f}), 3},
        {"marker-force", WithSteps({Rigid(), MarkerForce()}, {0.0f, 0.1f, 0.2f}), 3},
        {"decoded-only", WithSteps({DecodedOnly()}, {0.0f, 1.0f}), 2},
        {"passed-over", WithSteps({PassedOver(), Rigid()}, {0.0f, 0.1f, 0.2f}), 3},
        {"mechanism",
         WithSteps({PassedOver(), Rigid(), Flexible(), MarkerForce(), DecodedOnly(), ShoutedFlexible()},
                   {0.0f, 0.1f, 0.2f, 0.3f}),
         4},
        {"odd-times", WithSteps({Rigid()}, {0.0f, nan, inf, -0.0f, denormal, 0.1f}), 6},
        {"no-blocks", WithSteps({}, {0.0f, 0.1f, 0.2f}), 3},
        {"misnumbered", WithSteps({Rigid()}, {0.0f, 0.1f, 0.2f}), 2},
        {"empty-index", WithSteps({Rigid(), Flexible()}, {}), 0},
    };
    // Files near the fuzzers' largest input, one per kind of item the catalogue counts: past the
    // constant part of the heap bound, a count that is trusted too far shows as heap out of proportion.
    // Steps need no such size (an over-trusted step count asks for far more than the fuzzers' malloc
    // limit at any size), and every step costs a simulation, so that file stays small and quick.
    bases.push_back(
        {"many-members",
         WithSteps({{-10000, "", {}, std::vector<kvdwriter::MemberContent>(1800, {"", 9})}}, {0.0f, 0.1f, 0.2f}), 3});
    bases.push_back(
        {"many-components", WithSteps({{-9000, "", std::vector<std::string>(2200, "q/1"), {}}}, {0.0f}), 1});
    bases.push_back(
        {"many-blocks", WithSteps(std::vector<BlockContent>(900, BlockContent{-20000, "", {}, {}}), {0.0f, 1.0f}), 2});
    std::vector<float> manyTimes(300);
    for (std::size_t k = 0; k < manyTimes.size(); ++k) {
        manyTimes[k] = static_cast<float>(k) * 0.01f;
    }
    bases.push_back({"many-steps", WithSteps({}, manyTimes), manyTimes.size()});
    // For the member reader: one member's long history, and many bodies sharing an id over many steps,
    // which a body's history reads together.
    std::vector<float> historyTimes(200);
    for (std::size_t k = 0; k < historyTimes.size(); ++k) {
        historyTimes[k] = static_cast<float>(k) * 0.5f;
    }
    bases.push_back({"long-history", WithSteps({{-10000, "Body", kPose, {{"P1", 7}}}}, historyTimes),
                     historyTimes.size()});
    std::vector<float> sharedTimes(historyTimes.begin(), historyTimes.begin() + 24);
    bases.push_back({"shared-id",
                     WithSteps({{-10000, "Body", kPose, std::vector<kvdwriter::MemberContent>(10, {"P", 5})},
                                {-9000, "Flex", PoseAnd({"q/1", "q/2"}), {{"F", 5}}},
                                {-8500, "Flex2", PoseAnd({"q/3"}), {{"G", 5}, {"H", 6}}}},
                               sharedTimes),
                     sharedTimes.size()});
    // A block name padded with zero bytes, and a member without a name.
    bases[5].content.blocks[1].name = std::string("Body\0\0\0\0", 8);
    bases[5].content.blocks[2].members[0].name.clear();
    bases[8].content.steps[2].stepNumber = 4;
    return bases;
}

std::string Suffix(Endian endian, std::int32_t version) {
    return std::string(endian == Endian::Little ? "-le" : "-be") + "-v" + std::to_string(version);
}

// Values scaled a little, so a file and its copy differ everywhere but within reach of a tolerance.
FileContent Scaled(FileContent content, float factor) {
    for (StepContent& step : content.steps) {
        for (float& value : step.values) {
            value *= factor;
        }
    }
    return content;
}

}  // namespace

std::vector<Seed> PairSeeds() {
    const std::vector<Base> bases = Bases();
    const auto base = [&bases](const char* name) {
        for (const Base& candidate : bases) {
            if (candidate.name == std::string(name)) {
                return candidate.content;
            }
        }
        return FileContent{};
    };
    FileContent big = base("mechanism");
    big.endian = Endian::Big;
    FileContent reversed = base("mechanism");
    for (std::size_t k = 1; k < reversed.steps.size(); ++k) {
        reversed.steps[k].time = 1.0f - reversed.steps[k].time;
    }
    std::vector<BlockContent> fewerBlocks = base("flexible").blocks;
    fewerBlocks[0].components.pop_back();
    const FileContent fewerModes = WithSteps(fewerBlocks, {0.0f, 0.5f, 1.0f});
    const std::pair<const char*, std::pair<FileContent, FileContent>> pairs[] = {
        {"same", {base("mechanism"), base("mechanism")}},
        {"scaled", {base("mechanism"), Scaled(base("mechanism"), 1.001f)}},
        {"byte-orders", {base("mechanism"), big}},
        {"reversed-times", {base("mechanism"), reversed}},
        {"odd-times", {base("odd-times"), base("rigid")}},
        {"fewer-modes", {base("flexible"), fewerModes}},
        {"other-layout", {base("rigid"), base("marker-force")}},
        {"shared-id", {base("shared-id"), Scaled(base("shared-id"), -1.0f)}},
        {"empty-index", {base("empty-index"), base("flexible")}},
    };
    std::vector<Seed> seeds;
    for (const auto& [name, files] : pairs) {
        seeds.push_back(
            {std::string("pair-") + name, JoinPair(kvdwriter::Build(files.first), kvdwriter::Build(files.second)), {}});
    }
    return seeds;
}

std::vector<Seed> SeedCorpus() {
    std::vector<Seed> seeds;
    for (Base& base : Bases()) {
        for (const Endian endian : {Endian::Little, Endian::Big}) {
            for (const std::int32_t version : {2, 3}) {
                base.content.endian = endian;
                base.content.version = version;
                const std::string name = base.name + Suffix(endian, version);
                std::vector<unsigned char> whole = kvdwriter::Build(base.content);
                seeds.push_back({name, whole, base.steps});
                // Cut and padded variants once per byte order.
                if (version != (endian == Endian::Little ? 2 : 3)) {
                    continue;
                }
                const std::size_t half = whole.size() / 2;
                seeds.push_back(
                    {name + "-cut-half", {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(half)}, {}});
                if (whole.size() > 3) {
                    seeds.push_back({name + "-cut-3", {whole.begin(), whole.end() - 3}, {}});
                }
                std::vector<unsigned char> padded = whole;
                padded.insert(padded.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x7F});
                seeds.push_back({name + "-padded", padded, base.steps});
            }
        }
    }
    return seeds;
}

}  // namespace kvdfuzz
