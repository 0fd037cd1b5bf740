// Spawning kvd, directly or under the peak-memory helper, with its output streams sent to files.
#include "tests/kvdrun/KvdRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

#include "tools/writer/KvdWriter.h"

extern char** environ;

namespace kvdrun {
namespace {

// Under AddressSanitizer freed memory waits in a quarantine; a small one keeps the peak resident
// size a measure of what kvd holds rather than of what it has already let go.
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> variables;
    bool asanSet = false;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string variable = *entry;
        if (variable.rfind("ASAN_OPTIONS=", 0) == 0) {
            variable += ":quarantine_size_mb=1";
            asanSet = true;
        }
        variables.push_back(variable);
    }
    if (!asanSet) {
        variables.push_back("ASAN_OPTIONS=quarantine_size_mb=1");
    }
    return variables;
}

// Starts program with the words, its output streams sent to files so nothing it writes can block it.
KvdRun Spawn(std::vector<std::string> words, const std::string& workingFolder = "") {
    KvdRun run;
    const kvdwriter::TempFile out(std::vector<unsigned char>{}, ".out");
    const kvdwriter::TempFile err(std::vector<unsigned char>{}, ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.Path().c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.Path().c_str(), O_WRONLY | O_TRUNC, 0);
    if (!workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    }
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables = ChildEnvironment();
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return run;
    }
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    run.out = ReadFileText(out.Path());
    run.err = ReadFileText(err.Path());
    return run;
}

}  // namespace

KvdRun RunKvd(const std::vector<std::string>& arguments, const std::string& workingFolder) {
    std::vector<std::string> words{KVD_EXECUTABLE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return Spawn(std::move(words), workingFolder);
}

KvdRun RunKvdChanging(const std::vector<std::string>& arguments, std::size_t outputBytes,
                      const std::function<void()>& change) {
    KvdRun run;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "no pipe";
        return run;
    }
    const kvdwriter::TempFile err(std::vector<unsigned char>{}, ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.Path().c_str(), O_WRONLY | O_TRUNC, 0);
    std::vector<std::string> words{KVD_EXECUTABLE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables = ChildEnvironment();
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        ADD_FAILURE() << "cannot start " << argv[0];
        return run;
    }
    bool changed = false;
    char buffer[65536];
    for (;;) {
        if (!changed && run.out.size() >= outputBytes) {
            change();
            changed = true;
        }
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        run.out.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    if (!changed) {
        change();
    }
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    run.err = ReadFileText(err.Path());
    return run;
}

KvdRun RunKvdMeasured(const std::vector<std::string>& arguments) {
    const kvdwriter::TempFile peak(std::vector<unsigned char>{}, ".peak");
    std::vector<std::string> words{KVD_PEAK_MEMORY, peak.Path(), KVD_EXECUTABLE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    KvdRun run = Spawn(std::move(words));
    run.peakKilobytes = std::atol(ReadFileText(peak.Path()).c_str());
    EXPECT_GT(run.peakKilobytes, 0) << "no peak measured";
    return run;
}

nlohmann::json Json(const KvdRun& run) {
    nlohmann::json document = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << "not JSON:\n" << run.out.substr(0, 2000);
    return document;
}

float FloatOfText(const std::string& text) {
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

std::string ReadFileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace kvdrun
