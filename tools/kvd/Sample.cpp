// kvd sample: writes the demo result, the crank-slider mechanism, to a file.
#include <cerrno>
#include <memory>
#include <string>

#include "tools/kvd/Command.h"
#include "contents/Errors.h"
#include "tools/kvd/Output.h"
#include "tools/sample/SampleMechanism.h"

namespace kvdtool {
namespace {

struct SampleOptions {
    std::string out;
    bool bigEndian = false;
    int steps = kSampleDefaultSteps;
};

int RunSample(const SampleOptions& options) {
    Output out("sample");
    if (!out.OpenFile(options.out)) {
        return kExitUsage;
    }
    // Cleared first so that the errno handed to Fail below comes from this write and not from some
    // earlier call.
    errno = 0;
    if (!WriteSample(out.Stream(), options.bigEndian ? kvdwriter::Endian::Big : kvdwriter::Endian::Little,
                     options.steps)) {
        out.Fail(errno);
    }
    // Reached after a failed write as well, so Close alone decides the exit status on both paths.
    return out.Close() ? kExitOk : kExitUsage;
}

}  // namespace

void AddSample(CLI::App& app, int& exitStatus) {
    // CLI11 fills these fields while parsing, after AddSample has returned, so they live on the
    // heap and the callback's copy of the pointer keeps them alive. exitStatus is captured by
    // reference and must outlive the parse.
    auto options = std::make_shared<SampleOptions>();
    CLI::App* command = app.add_subcommand(
        "sample", "Write the demo result: a crank-slider with a flexible connecting rod, one crank turn");
    command->add_option("OUT", options->out, "The result file to write")->check(PathArgument())->required();
    command->add_flag("--big-endian", options->bigEndian, "Write the file in big-endian byte order");
    // A count outside 1 to 1000000 is refused during parsing, before RunSample opens the output.
    command->add_option("--steps", options->steps, "Number of time steps, the reference step included")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    SetFooter(*command, "", {{kExitOk, "written"}, {kExitUsage, "a bad argument, or OUT cannot be written"}});
    command->callback([options, &exitStatus] { exitStatus = RunSample(*options); });
}

}  // namespace kvdtool
