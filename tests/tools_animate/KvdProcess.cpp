// The animate document of a kvd run.
#include "tests/tools_animate/KvdProcess.h"

#include <gtest/gtest.h>

namespace kvdtest {

nlohmann::ordered_json AnimateJson(const std::string& file, const std::vector<std::string>& extra) {
    std::vector<std::string> arguments{"animate", file, "--json"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const KvdOutcome outcome = RunKvd(arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Everything the plug-in made is freed by the end of the walk; kvd says so on stderr otherwise.
    EXPECT_EQ(outcome.err, "");
    return nlohmann::ordered_json::parse(outcome.out, nullptr, false);
}

}  // namespace kvdtest
