// kvd: the companion tool of the reader plug-in; dispatches to its subcommands.
#include <algorithm>

#include "tools/kvd/Command.h"

namespace kvdtool {

std::vector<Command>& Commands() {
    static std::vector<Command> commands;
    return commands;
}

}  // namespace kvdtool

int main(int argc, char** argv) {
    CLI::App app{"kvd: inspect, check, export and animate Kvd result files"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "kvd 0.1.0");
    int exitStatus = kvdtool::kExitOk;
    std::vector<kvdtool::Command> commands = kvdtool::Commands();
    std::sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    for (const kvdtool::Command& command : commands) {
        command.add(app, exitStatus);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? kvdtool::kExitOk : kvdtool::kExitUsage;
    }
    return exitStatus;
}
