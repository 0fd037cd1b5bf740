// Spawning kvd with both output streams captured, without a shell in between.
#include "tests/tools_animate/KvdProcess.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <limits>

namespace kvdtest {
namespace {

void ReadBoth(int outFd, int errFd, std::string& out, std::string& err) {
    std::array<pollfd, 2> fds{{{outFd, POLLIN, 0}, {errFd, POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&out, &err};
    int open = 2;
    while (open > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(count));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

KvdOutcome RunKvd(const std::vector<std::string>& arguments, const std::string& workingFolder) {
    KvdOutcome outcome;
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        ADD_FAILURE() << "cannot make pipes";
        return outcome;
    }
    std::vector<std::string> words{KVD_EXECUTABLE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) {
            _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    if (child < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        ADD_FAILURE() << "cannot fork";
        return outcome;
    }
    ReadBoth(outPipe[0], errPipe[0], outcome.out, outcome.err);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
    }
    return outcome;
}

nlohmann::ordered_json AnimateJson(const std::string& file, const std::vector<std::string>& extra) {
    std::vector<std::string> arguments{"animate", file, "--json"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const KvdOutcome outcome = RunKvd(arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Everything the plug-in made is freed by the end of the walk; kvd says so on stderr otherwise.
    EXPECT_EQ(outcome.err, "");
    return nlohmann::ordered_json::parse(outcome.out, nullptr, false);
}

float JsonNumber(const nlohmann::ordered_json& value) {
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (text == "nan") {
            return std::numeric_limits<float>::quiet_NaN();
        }
        if (text == "inf") {
            return std::numeric_limits<float>::infinity();
        }
        if (text == "-inf") {
            return -std::numeric_limits<float>::infinity();
        }
        ADD_FAILURE() << "not a float: " << text;
        return 0.0f;
    }
    return static_cast<float>(value.get<double>());
}

}  // namespace kvdtest
