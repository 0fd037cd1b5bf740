// kvd: the companion tool of the reader plug-in; dispatches to its subcommands.
#include <algorithm>
#include <cstdio>
#include <exception>

#include "tools/kvd/Command.h"

namespace kvdtool {

std::vector<Command>& Commands() {
    static std::vector<Command> commands;
    return commands;
}

namespace {

int Run(int argc, char** argv) {
    CLI::App app{"kvd: inspect, check, export and animate Kvd result files"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "kvd 0.1.0");
    int exitStatus = kExitOk;
    std::vector<Command> commands = Commands();
    std::sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    for (const Command& command : commands) {
        command.add(app, exitStatus);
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
        std::fprintf(stderr, "kvd: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "kvd: unexpected failure\n");
    }
    return kvdtool::kExitUnreadable;
}
