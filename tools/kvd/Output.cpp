// Output: opening, writing and closing the data stream of a subcommand, through a temporary file
// renamed into place when the target is a regular file.
#include "tools/kvd/Output.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "contents/Errors.h"
#include "contents/Names.h"
#include "tools/kvd/Command.h"

namespace kvdtool {
namespace {

// The temporary file a signal handler removes: a fixed buffer, as a handler may not allocate.
char gTemporary[PATH_MAX];
std::atomic<bool> gRegistered{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only use lock-free atomics");

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTemporaryAndEnd(int number) {
    if (gRegistered.load()) {
        unlink(gTemporary);
    }
    // SA_RESETHAND gave the signal back its default action, which ends kvd once this returns.
    raise(number);
}

// Blocks the ending signals while it lives, so a temporary file is never made without being known.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int number : kEndingSignals) {
            sigaddset(&held, number);
        }
        pthread_sigmask(SIG_BLOCK, &held, &before);
    }
    ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t before{};
};

// The path a chain of symbolic links ends at, whether or not that exists; false, with errno, for a
// loop or a link that cannot be read.
bool FollowLinks(const std::string& path, std::string& end) {
    end = path;
    constexpr int kMostLinks = 40;  // as the system's own limit for a path
    for (int hop = 0; hop < kMostLinks; ++hop) {
        struct stat status {};
        if (lstat(end.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return true;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t length = readlink(end.c_str(), link.data(), link.size());
        if (length < 0) {
            return false;
        }
        link.resize(static_cast<std::size_t>(length));
        const std::size_t slash = end.rfind('/');
        if (link.starts_with('/') || slash == std::string::npos) {
            end = link;
        } else {
            end.resize(slash + 1);
            end += link;
        }
    }
    errno = ELOOP;
    return false;
}

// Whether two stats name the same file.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The input among inputs that status is, or nullptr.
const std::string* InputThatIs(const struct stat& status, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        struct stat inputStatus {};
        if (stat(input.c_str(), &inputStatus) == 0 && SameFile(status, inputStatus)) {
            return &input;
        }
    }
    return nullptr;
}

// The folder of a path, with its slash ("" for the working folder).
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A temporary file is named "." + the target's name (its first kNameKept bytes, so the whole keeps within a
// name's length limit) + ".kvd-" + the writer's process id + "-" + mkostemp's six characters.
constexpr std::size_t kNameKept = 200;
constexpr std::size_t kUniqueChars = 6;

std::string TemporaryPrefix(const std::string& targetName) { return "." + targetName.substr(0, kNameKept) + ".kvd-"; }

// The process id a name beside the target carries when it is one of kvd's temporary files for it.
std::optional<pid_t> TemporaryOwner(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) {
        return std::nullopt;
    }
    name.remove_prefix(prefix.size());
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || name[0] == '0' || name.size() - dash - 1 != kUniqueChars) {
        return std::nullopt;
    }
    for (const char c : name.substr(dash + 1)) {
        if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z')) {
            return std::nullopt;
        }
    }
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
    if (error != std::errc() || end != name.data() + dash || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

// When the process with this id started, in seconds since the epoch, known to within a second and never
// later than it was (the kernel counts the start in clock ticks since boot, and the boot in whole seconds
// rounded down); nothing when no process has the id, or only one that has ended and waits to be collected.
std::optional<double> ProcessStart(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) {
        return std::nullopt;
    }
    // The command name, in parentheses, may hold spaces and parentheses itself; the fields follow the last ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    if (!(fields >> state) || state == "Z" || state == "X") {
        return std::nullopt;
    }
    std::string field;
    constexpr int kStartField = 22;  // of /proc/PID/stat, counted from 1; the fields after ')' begin at 3
    int number = 3;
    while (number < kStartField && fields >> field) {
        ++number;
    }
    std::ifstream system("/proc/stat");
    double boot = -1.0;
    for (std::string word; system >> word;) {
        if (word == "btime") {
            system >> boot;
            break;
        }
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    if (number != kStartField || boot < 0.0 || ticks <= 0) {
        return std::nullopt;
    }
    return boot + std::strtod(field.c_str(), nullptr) / static_cast<double>(ticks);
}

// Whether a temporary file is still being written: a writer holds a lock on the whole of its file for its
// life, which the system drops however the writer ends, whatever host or process namespace it runs in.
bool LockedByWriter(int descriptor) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return fcntl(descriptor, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

// Removes the temporary files of this target that a kvd no longer running left beside it: a writer killed
// outright (SIGKILL, a crash, a power cut) cannot remove its own. A file stays unless it is a regular file of
// this user, named with the target's prefix, the id of a process that is not running or started more than a
// little after the file was last written (the id was taken again since), and no writer holds its lock.
void RemoveStaleTemporaries(const std::string& folder, const std::string& prefix) {
    // Without a process table to ask, no file is known to be stale.
    if (!ProcessStart(getpid())) {
        return;
    }
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) {
        return;
    }
    // The start is known to within a second (the boot time's rounding) and a file's time to within a tick.
    constexpr double kStartUncertainty = 2.0;
    while (const dirent* entry = readdir(listing)) {
        const std::optional<pid_t> owner = TemporaryOwner(entry->d_name, prefix);
        if (!owner) {
            continue;
        }
        const std::string path = folder + entry->d_name;
        const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0) {
            continue;
        }
        struct stat status {};
        struct stat named {};
        const bool candidate = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                               status.st_uid == geteuid() && lstat(path.c_str(), &named) == 0 &&
                               SameFile(status, named);
        if (candidate && !LockedByWriter(descriptor)) {
            const std::optional<double> start = ProcessStart(*owner);
            const double written =
                static_cast<double>(status.st_mtim.tv_sec) + 1e-9 * static_cast<double>(status.st_mtim.tv_nsec);
            if (!start || written < *start - kStartUncertainty) {
                unlink(path.c_str());
            }
        }
        close(descriptor);
    }
    closedir(listing);
}

// Makes a rename in the folder last across a crash; a file system that cannot sync a folder has
// nothing to lose here, so its answer is not an error.
void SyncFolder(const std::string& path) {
    const std::string folder = FolderOf(path);
    const int descriptor = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
}

}  // namespace

void InstallOutputSignals() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    for (const int number : kEndingSignals) {
        struct sigaction action {};
        sigaction(number, nullptr, &action);
        // A signal ignored by whoever started kvd (nohup, a background job) stays ignored.
        if (action.sa_handler == SIG_IGN) {
            continue;
        }
        action = {};
        action.sa_handler = RemoveTemporaryAndEnd;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
    }
}

Output::~Output() {
    if (owned) {
        Abandon();
    }
}

bool Output::Open(const std::string& given, const std::vector<std::string>& inputs) {
    if (!given.empty() && given != "-") {
        return OpenFile(given, inputs);
    }
    // Standard output on an input, appended (>>) or opened for both (1<>), would grow or overwrite the file
    // being read.
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
        if (const std::string* input = InputThatIs(status, inputs)) {
            ReportError(command, "standard output",
                        "is " + TextOf(*input) + ", the input; kvd never writes over what it reads");
            return false;
        }
    }
    opened = true;
    return true;
}

bool Output::OpenFile(const std::string& given, const std::vector<std::string>& inputs) {
    path = given;
    struct stat status {};
    if (stat(given.c_str(), &status) == 0) {
        if (const std::string* input = InputThatIs(status, inputs)) {
            ReportError(command, given,
                        (*input == given ? std::string("is the input") : "is the input " + TextOf(*input)) +
                            "; kvd never writes over what it reads");
            return false;
        }
    }
    std::string end;
    if (!FollowLinks(given, end)) {
        ReportError(command, given, std::string("cannot be written: ") + std::strerror(errno));
        return false;
    }
    if (lstat(end.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            ReportError(command, given, std::string("cannot be written: ") + std::strerror(errno));
            return false;
        }
        // Reading the umask means setting it; nothing else runs while an output is opened.
        const mode_t mask = umask(0);
        umask(mask);
        return OpenReplaced(end, 0666 & ~mask, false);
    }
    if (S_ISREG(status.st_mode)) {
        return OpenReplaced(end, status.st_mode & 07777, true);
    }
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        return OpenDirect(end);
    }
    ReportError(command, given,
                S_ISDIR(status.st_mode)    ? "is a directory"
                : S_ISSOCK(status.st_mode) ? "is a socket"
                                           : "cannot be written: it is no file, FIFO or device");
    return false;
}

bool Output::OpenReplaced(const std::string& end, unsigned mode, bool exists) {
    const std::string folder = FolderOf(end);
    const std::string prefix = TemporaryPrefix(end.substr(folder.size()));
    RemoveStaleTemporaries(folder, prefix);
    std::string pattern = folder + prefix + std::to_string(getpid()) + "-" + std::string(kUniqueChars, 'X');
    if (pattern.size() >= sizeof gTemporary) {
        ReportError(command, path, std::string("cannot be written: ") + std::strerror(ENAMETOOLONG));
        return false;
    }
    int descriptor = -1;
    {
        const EndingSignalsHeld held;
        descriptor = mkostemp(pattern.data(), O_CLOEXEC);
        if (descriptor >= 0) {
            std::memcpy(gTemporary, pattern.c_str(), pattern.size() + 1);
            gRegistered.store(true);
        }
    }
    if (descriptor < 0) {
        const int error = errno;
        ReportError(command, path,
                    std::string("cannot be written: ") + std::strerror(error) +
                        (exists ? " (kvd writes a new file beside it and renames it over the old one)" : ""));
        return false;
    }
    // The lock tells a later kvd that the file is being written; a file system without locks has none to
    // tell, and its file's process id still does.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    fcntl(descriptor, F_OFD_SETLK, &lock);
    // mkostemp makes the file private; it gets the target's bits, where the file system keeps any.
    fchmod(descriptor, static_cast<mode_t>(mode));
    file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(descriptor);
        unlink(pattern.c_str());
        gRegistered.store(false);
        file = stdout;
        ReportError(command, path, std::string("cannot be written: ") + std::strerror(error));
        return false;
    }
    target = end;
    temporary = pattern;
    owned = true;
    opened = true;
    return true;
}

bool Output::OpenDirect(const std::string& end) {
    // O_NONBLOCK makes the open of a FIFO without a reader fail at once instead of waiting for one.
    const int descriptor = open(end.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        struct stat status {};
        const bool fifo = stat(end.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
        ReportError(command, path,
                    error == ENXIO && fifo ? std::string("has no reader")
                                           : std::string("cannot be written: ") + std::strerror(error));
        return false;
    }
    struct stat status {};
    const int flags = fcntl(descriptor, F_GETFL);
    // A regular file put in the path's place since it was looked at would be written over in place.
    if (fstat(descriptor, &status) != 0 || S_ISREG(status.st_mode) || flags < 0 ||
        fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(descriptor);
        ReportError(command, path, "cannot be written: it changed while it was opened");
        return false;
    }
    file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(descriptor);
        file = stdout;
        ReportError(command, path, std::string("cannot be written: ") + std::strerror(error));
        return false;
    }
    target = end;
    owned = true;
    opened = true;
    return true;
}

void Output::RequireOpened() const {
    if (!opened) {
        ReportError(command, "", "internal error: output written before it was opened");
        std::abort();
    }
}

void Output::Write(std::string_view text) {
    RequireOpened();
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
        Fail(errno);
    }
    if (!temporary.empty()) {
        WriteBack(text.size());
    }
}

// The system holds written pages until a share of memory is dirty, so a file of a few GiB would reach
// the disk only at the sync of Close, after everything else was done. Every piece is sent on its way
// as soon as it is complete, so the disk writes while kvd still makes the rest, and the sync waits for
// the last piece only. Only a hint: where it is refused, the sync does the writing.
void Output::WriteBack(std::size_t size) {
    constexpr std::uint64_t kWriteBackPiece = 32u << 20;
    written += size;
    if (written - sentBack < kWriteBackPiece) {
        return;
    }
    if (std::fflush(file) != 0) {
        Fail(errno);
    }
    sync_file_range(fileno(file), static_cast<off_t>(sentBack), static_cast<off_t>(written - sentBack),
                    SYNC_FILE_RANGE_WRITE);
    sentBack = written;
}

void Output::WrittenByPath(std::uint64_t bytes) {
    constexpr std::uint64_t kWriteBackPiece = 32u << 20;
    written += bytes;
    if (temporary.empty() || written - sentBack < kWriteBackPiece) {
        return;
    }
    // The library writes where it likes in the file: every dirty page of it goes.
    sync_file_range(fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
    sentBack = written;
}

void Output::Fail(int error) {
    if (owned) {
        Abandon();
    }
    if (error != EPIPE) {
        ReportError(
            command, Shown(),
            error != 0 ? std::string("cannot be written: ") + std::strerror(error) : "could not be written in full");
    }
    // Workers may still be decoding; ending here, without unwinding or exit handlers, stops them all.
    std::_Exit(kExitUsage);
}

void Output::Fail(const std::string& reason) {
    if (owned) {
        Abandon();
    }
    ReportError(command, Shown(), reason);
    std::_Exit(kExitUsage);
}

bool Output::Close() {
    int error = 0;
    errno = 0;
    if (std::fflush(file) != 0 || std::ferror(file) != 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (owned) {
        if (!temporary.empty() && error == 0 && fsync(fileno(file)) != 0) {
            error = errno;
        }
        if (std::fclose(file) != 0 && error == 0) {
            error = errno;
        }
        file = stdout;
        owned = false;
        if (!temporary.empty()) {
            if (error == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) {
                error = errno;
            }
            if (error != 0) {
                unlink(temporary.c_str());
            } else {
                SyncFolder(target);
            }
            gRegistered.store(false);
            temporary.clear();
        }
    }
    if (error != 0 && error != EPIPE) {
        ReportError(command, Shown(), std::string("cannot be written: ") + std::strerror(error));
    }
    return error == 0;
}

void Output::Abandon() {
    std::fclose(file);
    file = stdout;
    owned = false;
    if (!temporary.empty()) {
        unlink(temporary.c_str());
        gRegistered.store(false);
        temporary.clear();
    }
}

std::string Output::Shown() const { return path.empty() ? "standard output" : path; }

}  // namespace kvdtool
