// Writes the benchmark files once, streaming them step by step, and reuses them on later runs.
#include "bench/BenchFiles.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "bench/Limits.h"

namespace kvdbench {
namespace {

using kvdwriter::BlockContent;
using kvdwriter::Endian;
using kvdwriter::FileContent;
using kvdwriter::KvdWriter;
using kvdwriter::StepContent;

constexpr double kStepSeconds = 1e-3;

// The counts that fix a model's layout; modes is counted per flexible body, not for the whole
// model.
struct ModelShape {
    int rigidParts;
    int flexibleBodies;
    int modes;
    std::int32_t steps;
};

ModelShape ShapeOf(Model model) {
    return model == Model::Large ? ModelShape{500, 10, 100, 20000} : ModelShape{50, 1, 30, 2000};
}

// A prefix and a decimal number, built by appending (GCC 12 warns falsely on literal + to_string).
std::string Numbered(const char* prefix, std::uint64_t number) {
    std::string text = prefix;
    text += std::to_string(number);
    return text;
}

std::vector<std::string> PoseComponents() { return {"x", "y", "z", "e0", "e1", "e2", "e3"}; }

// The order of blocks, members and components set here is the order in which FillModelStep appends
// its values, so the two change together. The small shape gives 50 x 13 + 1 x 37 = 687 values a
// step, which is 2,748 bytes.
std::vector<BlockContent> ModelBlocks(const ModelShape& shape) {
    std::vector<BlockContent> blocks;
    BlockContent rigid;
    rigid.typeCode = -10000;
    rigid.name = "Rigid Parts";
    rigid.components = PoseComponents();
    for (const char* velocity : {"vx", "vy", "vz", "wx", "wy", "wz"}) {
        rigid.components.emplace_back(velocity);
    }
    for (int j = 0; j < shape.rigidParts; ++j) {
        rigid.members.push_back({Numbered("PART_", j + 1), 1001 + j});
    }
    blocks.push_back(std::move(rigid));
    for (int b = 0; b < shape.flexibleBodies; ++b) {
        BlockContent flexible;
        // Each flexible body is a block of its own with the next code: ten bodies take -9000 to
        // -8991.
        flexible.typeCode = -9000 + b;
        flexible.name = Numbered("FLEX_BODY_", b + 1);
        flexible.components = PoseComponents();
        for (int mode = 1; mode <= shape.modes; ++mode) {
            // The seven pose components come first, so mode numbering starts at Q/7 and 30 modes
            // end at Q/36.
            flexible.components.push_back(Numbered("Q/", mode + 6));
        }
        flexible.members.push_back({flexible.name, 5001 + b});
        blocks.push_back(std::move(flexible));
    }
    return blocks;
}

// A body turning steadily about its own fixed axis while it travels on a circle: unit Euler
// parameters and positions that differ from body to body and from step to step.
void AppendPose(int body, double time, std::vector<float>& values) {
    // Both the rate and the starting angle depend on the body: body 0 starts at 0 and turns 20
    // radians per second, body 1 starts at 0.37 and turns 20.52.
    const double angle = (0.5 + 0.013 * body) * time * 40.0 + 0.37 * body;
    // The first component is at least 0.5, because the sine is never below -1, so the length
    // divided by below can never be zero.
    double axis[3] = {std::sin(1.7 * body) + 1.5, std::cos(1.3 * body), 0.5 + 0.25 * std::sin(0.9 * body)};
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const double half = 0.5 * angle;
    const double radius = 0.2 + 0.001 * body;
    values.push_back(static_cast<float>(radius * std::cos(angle) + 0.05 * body));
    values.push_back(static_cast<float>(radius * std::sin(angle)));
    values.push_back(static_cast<float>(0.01 * body + 0.1 * time));
    // With the axis divided by its length, this cosine and the three sine terms have squares that
    // sum to one, apart from rounding.
    values.push_back(static_cast<float>(std::cos(half)));
    for (double& component : axis) {
        values.push_back(static_cast<float>(component / length * std::sin(half)));
    }
}

// Appends one step's values in the order of ModelBlocks. Clearing keeps the vector's capacity, so
// the steps after the first need no new allocation.
void FillModelStep(const ModelShape& shape, double time, std::vector<float>& values) {
    values.clear();
    for (int j = 0; j < shape.rigidParts; ++j) {
        AppendPose(j, time, values);
        for (int v = 0; v < 6; ++v) {
            values.push_back(static_cast<float>(std::cos(time * (v + 1) + j)));
        }
    }
    for (int b = 0; b < shape.flexibleBodies; ++b) {
        // Flexible bodies carry on the numbering after the rigid parts, 500 to 509 in the large
        // model, so none repeats a rigid part's motion.
        AppendPose(shape.rigidParts + b, time, values);
        for (int mode = 1; mode <= shape.modes; ++mode) {
            // The amplitude falls with the mode number, from 0.001 for mode 1 to 0.00001 for mode
            // 100.
            values.push_back(static_cast<float>(1e-3 * std::sin(0.7 * mode + time * (1.0 + 0.1 * mode)) / mode));
        }
    }
}

// Answers 0 instead of throwing when the size cannot be read, as for a file that does not exist
// yet, so that Generate goes on to write it.
std::uint64_t FileSize(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

// Writes the file under a temporary name and renames it, so an interrupted run leaves nothing that
// a later run would take for a finished file. fillStep(k, values) supplies the values of step k.
template <typename FillStep>
BenchFile Generate(const std::string& name, Endian endian, const std::vector<BlockContent>& blocks, std::int32_t steps,
                   std::size_t bodies, FillStep fillStep) {
    FileContent content;
    content.endian = endian;
    content.stepCount = steps;
    content.blocks = blocks;
    KvdWriter writer(endian);
    writer.Header(content);
    writer.Catalogue(blocks);

    BenchFile file;
    file.path = DataFolder() + "/" + name;
    // Taken while the buffer holds just the header and the catalogue, so its size is the file
    // offset of the first step record. It has to come before the first flush and the first step.
    file.recordsStart = writer.Data().size();
    file.frameBytes = 4 * kvdwriter::ValueCount(blocks);
    file.steps = steps;
    file.bodies = bodies;
    // Each record is the data block plus 8 bytes, the time before it and the step number after it;
    // the small model's records take 2,000 x 2,756 = 5,512,000 bytes. Only the length is compared,
    // so a change to the generated values alone leaves an existing file in use.
    if (FileSize(file.path) == file.recordsStart + static_cast<std::uint64_t>(steps) * (file.frameBytes + 8)) {
        return file;
    }

    std::filesystem::create_directories(DataFolder());
    // The process id keeps two runs at the same time from writing into one partial file. It lies
    // in the same folder as the final file, so the rename stays within one file system.
    const std::string partial = file.path + ".partial-" + std::to_string(getpid());
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr) {
        throw std::runtime_error("cannot write " + partial);
    }
    bool written = writer.FlushTo(out);
    const std::size_t valueCount = kvdwriter::ValueCount(blocks);
    StepContent step;
    for (std::int32_t k = 0; k < steps && written; ++k) {
        step.time = static_cast<float>(k * kStepSeconds);
        fillStep(k, step.values);
        writer.Step(step, k, valueCount);
        written = writer.FlushTo(out);
    }
    // The close comes first in the condition so that it happens even after a failed write. Its
    // result counts too, because buffered bytes may reach the disk only here.
    written = std::fclose(out) == 0 && written;
    if (!written || std::rename(partial.c_str(), file.path.c_str()) != 0) {
        std::remove(partial.c_str());
        throw std::runtime_error("cannot write " + file.path);
    }
    return file;
}

// The byte order is part of the name, as in large-little.Kvd, so both orders of a model can lie
// side by side in the folder.
BenchFile GenerateModel(Model model, Endian endian) {
    const ModelShape shape = ShapeOf(model);
    const std::string name = std::string(ModelName(model)) + (endian == Endian::Little ? "-little" : "-big") + ".Kvd";
    return Generate(name, endian, ModelBlocks(shape), shape.steps,
                    static_cast<std::size_t>(shape.rigidParts + shape.flexibleBodies),
                    [&shape](std::int32_t k, std::vector<float>& values) {
                        // Rounded to float just as Generate rounds the step's time, so the values
                        // belong to exactly the time that is passed with them.
                        FillModelStep(shape, static_cast<float>(k * kStepSeconds), values);
                    });
}

// One block of a code no frame decodes, so only the walk over the records matters. Its c x m values
// make up frameBytes; the record count keeps every file below about half a gigabyte.
BenchFile GenerateWalk(std::uint64_t frameBytes) {
    const std::uint64_t values = frameBytes / 4;
    if (values == 0 || frameBytes % 4 != 0) {
        throw std::invalid_argument("walk files hold whole values");
    }
    // Components times members must give the value count back: 65,536 bytes are 16,384 values, so
    // 256 components x 64 members, while 28 bytes are 7 components x 1 member.
    const std::uint64_t components = values % 256 == 0 ? 256 : values;
    BlockContent block;
    block.typeCode = 3;
    block.name = "Walk";
    for (std::uint64_t c = 0; c < components; ++c) {
        block.components.push_back(Numbered("c", c + 1));
    }
    for (std::uint64_t m = 0; m < values / components; ++m) {
        block.members.push_back({Numbered("W", m + 1), static_cast<std::int32_t>(m + 1)});
    }
    const std::uint64_t halfGigabyte = std::uint64_t{1} << 29;
    // Short records stop at 20,000 steps; with 1,048,576 bytes a frame the size bound takes over
    // and gives 511.
    const auto steps = static_cast<std::int32_t>(std::min<std::uint64_t>(20000, halfGigabyte / (frameBytes + 8)));
    return Generate(Numbered("walk-", frameBytes) + ".Kvd", Endian::Little, {block}, steps, 0,
                    [](std::int32_t, std::vector<float>& stepValues) { stepValues.clear(); });
}

// Gives the same size as the value count of ModelBlocks without building the blocks, so it must
// follow any change there. Large: 4 x (500 x 13 + 10 x 107) = 30,280.
std::uint64_t ModelFrameBytes(const ModelShape& shape) {
    return 4 * static_cast<std::uint64_t>(shape.rigidParts * 13 + shape.flexibleBodies * (7 + shape.modes));
}

Endian MachineOrder() { return std::endian::native == std::endian::little ? Endian::Little : Endian::Big; }

}  // namespace

const char* ModelName(Model model) { return model == Model::Large ? "large" : "small"; }

// A variable that is set but empty counts as not set.
std::string DataFolder() {
    if (const char* folder = std::getenv("KVD_BENCH_DATA"); folder != nullptr && *folder != '\0') {
        return folder;
    }
    return KVD_BENCH_DATA_DIR;
}

const BenchFile& ModelFile(Model model, Endian endian) {
    static std::map<std::tuple<Model, Endian>, BenchFile> files;
    const auto key = std::make_tuple(model, endian);
    auto found = files.find(key);
    if (found == files.end()) {
        found = files.emplace(key, GenerateModel(model, endian)).first;
        // How a file's pages came into the page cache (written, read in pieces, read ahead) decides the
        // pieces the system holds them in, from 4 KiB to 2 MiB, and so what every later read of them
        // costs: the member reader took 1.2 to 1.4 times as long over the small model's file held in
        // 4 KiB pieces as over the same bytes read in whole. Each model file is brought in anew by
        // the same sequential read, so the two byte orders meet the same page cache.
        DropPages(found->second.path);
        ReadWhole(found->second.path);
    }
    return found->second;
}

const BenchFile& WalkFile(std::uint64_t frameBytes) {
    for (const Model model : {Model::Small, Model::Large}) {
        if (ModelFrameBytes(ShapeOf(model)) == frameBytes) {
            return ModelFile(model, MachineOrder());
        }
    }
    static std::map<std::uint64_t, BenchFile> files;
    auto found = files.find(frameBytes);
    if (found == files.end()) {
        found = files.emplace(frameBytes, GenerateWalk(frameBytes)).first;
    }
    return found->second;
}

}  // namespace kvdbench
