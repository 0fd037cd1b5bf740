// The seam: pread of this process counted per read of the watched file, and the change made at the
// chosen one. Everything it does to the file goes through calls other than pread.
#include "tests/changeseam/ChangeSeam.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace changeseam {
namespace {

using ReadCall = ssize_t (*)(int, void*, std::size_t, off_t);

// The mutex guards the plan, the file's identity and the counters. armed is atomic so that Count
// can look at it without the lock, and it is written only with the lock held.
struct State {
    std::mutex mutex;
    std::atomic<bool> armed{false};
    Plan plan;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t reads = 0;
    bool changed = false;
};

State& TheState() {
    // Built on first use, because ArmFromEnvironment can run before the ordinary static objects of
    // the program are initialised.
    static State state;
    return state;
}

// RTLD_NEXT searches the libraries after this one, so the lookup finds the pread being stood in
// for; a plain call by name would come straight back here.
ReadCall Next(const char* name) { return reinterpret_cast<ReadCall>(dlsym(RTLD_NEXT, name)); }

std::vector<unsigned char> Bytes(const std::string& path) {
    std::vector<unsigned char> bytes;
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return bytes;
    }
    unsigned char chunk[65536];
    // Uses read because MakeChange runs with the State mutex held: a pread here would enter Count
    // and try to lock that mutex a second time.
    for (ssize_t got = 0; (got = read(in, chunk, sizeof chunk)) > 0;) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    close(in);
    return bytes;
}

// write may take fewer bytes than asked, so the loop goes on from what was taken; an empty vector
// succeeds without a write.
bool WriteAll(int out, const std::vector<unsigned char>& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = write(out, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Makes the change; a failure ends the program, so no test passes on a change that was not made.
void MakeChange(const Plan& plan) {
    bool done = false;
    switch (plan.change) {
        case Change::Truncate:
            done = truncate(plan.path.c_str(), static_cast<off_t>(plan.size)) == 0;
            break;
        case Change::Rewrite:
        case Change::RewriteKeepingTime: {
            struct stat before {};
            // Looked up before the open, since O_TRUNC already moves the modification time.
            const bool looked = stat(plan.path.c_str(), &before) == 0;
            const int out = open(plan.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            done = looked && out >= 0 && WriteAll(out, Bytes(plan.source));
            // close stands before done in the condition, so the descriptor is closed even when
            // writing failed.
            done = out >= 0 && close(out) == 0 && done;
            if (done && plan.change == Change::RewriteKeepingTime) {
                // Set after the last write and the close, as a later write would move the time
                // again.
                const timespec times[2] = {before.st_atim, before.st_mtim};
                done = utimensat(AT_FDCWD, plan.path.c_str(), times, 0) == 0;
            }
            break;
        }
        case Change::Replace: {
            // In the same directory as the target, so the rename stays within one file system.
            // Descriptors already open keep the old inode, and their reads are still counted.
            const std::string beside = plan.path + ".seam-new";
            const int out = open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            done = out >= 0 && WriteAll(out, Bytes(plan.source));
            done = out >= 0 && close(out) == 0 && done && rename(beside.c_str(), plan.path.c_str()) == 0;
            break;
        }
        case Change::FailRead:
            done = true;
            break;
    }
    if (!done) {
        std::fprintf(stderr, "change seam: the change of %s failed\n", plan.path.c_str());
        std::abort();
    }
}

// Called with the State mutex held, so lines stand in the order of the count: 64 bytes read at
// offset 128 give "128 64". A log that can't be written doesn't disturb the read.
void Log(const std::string& path, off_t offset, std::size_t size) {
    const int out = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (out < 0) {
        return;
    }
    const std::string line = std::to_string(offset) + " " + std::to_string(size) + "\n";
    const ssize_t put = write(out, line.data(), line.size());
    static_cast<void>(put);
    close(out);
}

// Counts a read of the watched file, and makes the change before the chosen one; answers whether that
// read is to fail instead.
bool Count(int descriptor, off_t offset, std::size_t size) {
    State& state = TheState();
    // While unarmed, a pread costs one atomic load, with neither fstat nor lock.
    if (!state.armed.load(std::memory_order_acquire)) {
        return false;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return false;
    }
    const std::lock_guard<std::mutex> held(state.mutex);
    // armed is looked at again because Disarm may have run since the first look; device and inode
    // may only be compared under the lock.
    if (!state.armed.load(std::memory_order_relaxed) || status.st_dev != state.device || status.st_ino != state.inode) {
        return false;
    }
    ++state.reads;
    if (!state.plan.log.empty()) {
        Log(state.plan.log, offset, size);
    }
    // The count is already raised, so with at = 3 two reads pass and the third makes the change,
    // while at = 0 never matches.
    if (state.changed || state.reads != state.plan.at) {
        return false;
    }
    // The lock is still held, so another thread's read of the file waits in Count until the change
    // is complete.
    MakeChange(state.plan);
    state.changed = true;
    return state.plan.change == Change::FailRead;
}

ssize_t Read(ReadCall next, int descriptor, void* bytes, std::size_t size, off_t offset) {
    if (Count(descriptor, offset, size)) {
        errno = EIO;
        return -1;
    }
    return next(descriptor, bytes, size, offset);
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A program that has the seam preloaded is armed before its main runs.
__attribute__((constructor)) void ArmFromEnvironment() {
    const std::string path = Variable("KVD_SEAM_FILE");
    if (path.empty()) {
        return;
    }
    Plan plan;
    plan.path = path;
    // An unset variable parses as 0, which leaves the seam counting only.
    plan.at = std::strtoull(Variable("KVD_SEAM_AT").c_str(), nullptr, 10);
    plan.change = ChangeNamed(Variable("KVD_SEAM_CHANGE"));
    plan.size = std::strtoull(Variable("KVD_SEAM_SIZE").c_str(), nullptr, 10);
    plan.source = Variable("KVD_SEAM_SOURCE");
    plan.log = Variable("KVD_SEAM_LOG");
    Arm(plan);
}

}  // namespace

void Arm(const Plan& plan) {
    State& state = TheState();
    struct stat status {};
    // The file must exist by now: its identity is taken once, here, and without it the seam stays
    // unarmed.
    const bool found = stat(plan.path.c_str(), &status) == 0;
    const std::lock_guard<std::mutex> held(state.mutex);
    state.plan = plan;
    state.device = status.st_dev;
    state.inode = status.st_ino;
    state.reads = 0;
    state.changed = false;
    // Stored last, once the plan and the counters are in place.
    state.armed.store(found, std::memory_order_release);
}

// Leaves the count and the changed flag as they are, so both can still be asked for until the next
// Arm.
void Disarm() {
    State& state = TheState();
    const std::lock_guard<std::mutex> held(state.mutex);
    state.armed.store(false, std::memory_order_release);
}

std::uint64_t Reads() {
    State& state = TheState();
    const std::lock_guard<std::mutex> held(state.mutex);
    return state.reads;
}

bool Changed() {
    State& state = TheState();
    const std::lock_guard<std::mutex> held(state.mutex);
    return state.changed;
}

}  // namespace changeseam

// The process's pread: counted, then the next one in line (the C library's, or a sanitizer's in front
// of it).
extern "C" ssize_t pread(int descriptor, void* bytes, std::size_t size, off_t offset) {
    static const changeseam::ReadCall next = changeseam::Next("pread");
    return changeseam::Read(next, descriptor, bytes, size, offset);
}

// Programs built for 64-bit file offsets may call this name instead; both names feed the same
// count.
extern "C" ssize_t pread64(int descriptor, void* bytes, std::size_t size, off_t offset) {
    static const changeseam::ReadCall next = changeseam::Next("pread64");
    return changeseam::Read(next, descriptor, bytes, size, offset);
}
