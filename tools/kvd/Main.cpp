// kvd: the companion tool of the reader plug-in; dispatches to its subcommands.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/kvd/Command.h"
#include "tools/kvd/Errors.h"
#include "tools/kvd/Output.h"
#include "kvd/Version.h"

namespace kvdtool {
namespace {

// The subcommands, in the order kvd --help lists them.
constexpr AddCommand kCommands[] = {
    AddAnimate, AddSample, AddInfo, AddFrame, AddCheck, AddExport, AddDiff, AddPlot,
};

// The subcommand being run, for a failure it did not report itself; the callbacks run only after
// the command line was parsed, so there is one.
std::string CommandName(CLI::App& app) {
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    return chosen.empty() ? std::string("?") : chosen.front()->get_name();
}

int Run(int argc, char** argv) {
    InstallOutputSignals();
    CLI::App app{"kvd: inspect, check, export and animate Kvd result files"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("kvd ") + kvd::kVersion);
    int exitStatus = kExitOk;
    for (const AddCommand add : kCommands) {
        add(app, exitStatus);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? kExitOk : kExitUsage;
    } catch (const std::exception& error) {
        ReportError(CommandName(app), "", error.what());
        return kExitUnreadable;
    }
    return exitStatus;
}

}  // namespace
}  // namespace kvdtool

int main(int argc, char** argv) {
    try {
        return kvdtool::Run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kvd: %s\n", error.what());
    } catch (...) {
        std::fputs("kvd: unexpected failure\n", stderr);
    }
    return kvdtool::kExitUnreadable;
}
