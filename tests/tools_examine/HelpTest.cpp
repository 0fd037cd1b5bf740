// kvd --help and each inspection subcommand's --help list every option.
#include <gtest/gtest.h>

#include "tests/kvdrun/KvdRun.h"

namespace examinetest {

using namespace kvdrun;
namespace {

TEST(Help, ListsEverySubcommand) {
    const KvdRun run = RunKvd({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* name : {"info", "frame", "check", "export", "plot"}) {
        // The two spaces before and the one after the name match its line in the list of
        // subcommands; the bare word in running text would not do.
        EXPECT_NE(run.out.find(std::string("  ") + name + " "), std::string::npos) << name;
    }
}

TEST(Help, EachSubcommandListsEveryOption) {
    // Not only options: entries such as "Exit status", rel_tx and q<N> stand for passages the help
    // has to contain. A new option needs its entry here to be covered.
    const std::vector<std::pair<const char*, std::vector<const char*>>> commands = {
        {"info", {"FILE", "--json", "--steps"}},
        {"frame", {"FILE", "--step", "--json"}},
        {"check", {"FILE", "--json", "--max-per-code", "--unit-tolerance", "Exit status"}},
        {"export",
         {"FILE", "--format", "--json", "--body", "--kind", "--degrees", "--from", "--to", "--forces", "--out",
          "rel_tx", "q<N>"}},
        {"plot", {"FILE", "--body", "--kind", "--out", "--no-unwrap", "--length-unit", "--time-unit"}},
    };
    for (const auto& [name, options] : commands) {
        // --help has to work without FILE, and exit with status 0.
        const KvdRun run = RunKvd({name, "--help"});
        EXPECT_EQ(run.status, 0) << name;
        for (const char* option : options) {
            // A plain substring search; on failure the whole help text is printed with the missing
            // entry.
            EXPECT_NE(run.out.find(option), std::string::npos) << name << " " << option << "\n" << run.out;
        }
    }
}

}  // namespace
}  // namespace examinetest
