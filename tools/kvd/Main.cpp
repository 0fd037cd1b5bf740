// kvd: the companion tool of the reader plug-in; dispatches to its subcommands.
#include <exception>
#include <string>

#include "tools/kvd/Command.h"
#include "tools/kvd/ReportCommon.h"
#include "kvd/Version.h"

namespace kvdtool {
namespace {

// The subcommands, in the order kvd --help lists them.
constexpr AddCommand kCommands[] = {
    AddAnimate, AddSample, AddInfo, AddFrame, AddCheck, AddExport, AddDiff, AddPlot,
};

int Run(int argc, char** argv) {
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
    }
    return exitStatus;
}

}  // namespace
}  // namespace kvdtool

int main(int argc, char** argv) {
    try {
        return kvdtool::Run(argc, argv);
    } catch (const std::exception& error) {
        kvdtool::ReportError("", "", error.what());
    } catch (...) {
        kvdtool::ReportError("", "", "unexpected failure");
    }
    return kvdtool::kExitUnreadable;
}
