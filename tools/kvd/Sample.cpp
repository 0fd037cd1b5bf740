// kvd sample: writes the demo result, the crank-slider mechanism, to a file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tools/kvd/Command.h"
#include "tools/kvd/Errors.h"
#include "tools/sample/SampleMechanism.h"

namespace kvdtool {
namespace {

struct SampleOptions {
    std::string out;
    bool bigEndian = false;
    int steps = kSampleDefaultSteps;
};

int RunSample(const SampleOptions& options) {
    std::FILE* file = std::fopen(options.out.c_str(), "wb");
    if (file == nullptr) {
        ReportError("sample", options.out, std::string("cannot be written: ") + std::strerror(errno));
        return kExitUsage;
    }
    const bool written =
        WriteSample(file, options.bigEndian ? kvdwriter::Endian::Big : kvdwriter::Endian::Little, options.steps);
    if (std::fclose(file) != 0 || !written) {
        ReportError("sample", options.out, "could not be written in full");
        return kExitUsage;
    }
    return kExitOk;
}

}  // namespace

void AddSample(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<SampleOptions>();
    CLI::App* command = app.add_subcommand(
        "sample", "Write the demo result: a crank-slider with a flexible connecting rod, one crank turn");
    command->add_option("OUT", options->out, "The result file to write")->required();
    command->add_flag("--big-endian", options->bigEndian, "Write the file in big-endian byte order");
    command->add_option("--steps", options->steps, "Number of time steps, the reference step included")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    command->callback([options, &exitStatus] { exitStatus = RunSample(*options); });
}

}  // namespace kvdtool
