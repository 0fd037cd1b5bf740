// Spawning kvd, directly or under the peak-memory helper, with its output streams sent to files.
#include "tests/kvdrun/KvdRun.h"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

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

// Where a spawned program's standard output goes instead of a file read back: a path opened with flags.
struct OutputOnto {
    std::string path;
    int flags = 0;
};

// Starts program with the words, its output streams sent to files so nothing it writes can block it;
// with meanwhile, standard output goes to a pipe that meanwhile is given while the program runs.
KvdRun Spawn(std::vector<std::string> words, const std::string& workingFolder = "", const Meanwhile& meanwhile = {},
             const OutputOnto& onto = {}) {
    KvdRun run;
    const kvdwriter::TempFile out(std::vector<unsigned char>{}, ".out");
    const kvdwriter::TempFile err(std::vector<unsigned char>{}, ".err");
    int pipeEnds[2] = {-1, -1};
    if (meanwhile && pipe2(pipeEnds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (meanwhile) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    } else if (!onto.path.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, onto.path.c_str(), onto.flags, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.Path().c_str(), O_WRONLY | O_TRUNC, 0);
    }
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

    // The signals tests send, and a closed pipe, act on kvd as they would from a shell, whatever this
    // process inherited.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        sigaddset(&signals, number);
    }
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (meanwhile) {
        close(pipeEnds[1]);
    }
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        if (meanwhile) {
            close(pipeEnds[0]);
        }
        return run;
    }
    if (meanwhile) {
        int readEnd = pipeEnds[0];
        meanwhile(child, readEnd);
        if (readEnd >= 0) {
            char bytes[65536];
            for (ssize_t got = 0; (got = read(readEnd, bytes, sizeof bytes)) > 0;) {
                run.out.append(bytes, static_cast<std::size_t>(got));
            }
            close(readEnd);
        }
    }
    int status = 0;
    if (waitpid(child, &status, 0) == child) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    if (!meanwhile && onto.path.empty()) {
        run.out = ReadFileText(out.Path());
    }
    run.err = ReadFileText(err.Path());
    return run;
}

// The words that start a built program: in a cross build, the emulator's before the program's path
// (the build machine's kernel cannot run it itself).
std::vector<std::string> Start(const std::string& program) {
    std::vector<std::string> words;
    std::istringstream emulator(KVD_EMULATOR);
    for (std::string word; emulator >> word;) {
        words.push_back(word);
    }
    words.push_back(program);
    return words;
}

}  // namespace

KvdRun RunKvd(const std::vector<std::string>& arguments, const std::string& workingFolder) {
    std::vector<std::string> words = Start(KVD_EXECUTABLE);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return Spawn(std::move(words), workingFolder);
}

KvdRun RunKvdWhile(const std::vector<std::string>& arguments, const Meanwhile& meanwhile) {
    std::vector<std::string> words = Start(KVD_EXECUTABLE);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return Spawn(std::move(words), "", meanwhile);
}

KvdRun RunKvdOnto(const std::vector<std::string>& arguments, const std::string& path, int flags) {
    std::vector<std::string> words = Start(KVD_EXECUTABLE);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return Spawn(std::move(words), "", {}, {path, flags});
}

bool Ended(pid_t child) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

KvdRun RunKvdWithFileLimit(const std::vector<std::string>& arguments, int blocks) {
    std::vector<std::string> words{"/bin/sh", "-c", "ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\""};
    const std::vector<std::string> kvd = Start(KVD_EXECUTABLE);
    words.insert(words.end(), kvd.begin(), kvd.end());
    words.insert(words.end(), arguments.begin(), arguments.end());
    return Spawn(std::move(words));
}

KvdRun RunKvdMeasured(const std::vector<std::string>& arguments) {
    const kvdwriter::TempFile peak(std::vector<unsigned char>{}, ".peak");
    std::vector<std::string> words = Start(KVD_PEAK_MEMORY);
    words.push_back(peak.Path());
    const std::vector<std::string> kvd = Start(KVD_EXECUTABLE);
    words.insert(words.end(), kvd.begin(), kvd.end());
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
