// Output: where a subcommand writes its data, standard output or the file of --out, written so
// that no failure, signal or mistaken path can harm a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kvdtool {

// Interface the subcommands and the printers rely on:
//   Output out("export");                     // the command name, for the error messages
//   if (!out.Open(path, {input})) return 2;   // "" or "-" is standard output; false once reported
//                                             // (every input, so none is written over)
//   out.Write(text);                          // as many times as needed; never returns on failure
//   if (!out.Close()) return 2;               // false once reported
//
// Nothing is written before Open: an Output written unopened ends kvd as the mistake it is. A target
// that is one of the inputs, standard output included (">> input", "1<> input"), is refused.
//
// A regular file, or a path that names nothing yet, is written to a temporary file beside it (a
// symbolic link is followed first, so the link keeps pointing at the new file) with the file's
// permission bits, or those the umask gives a new file. Close flushes, syncs and closes it and
// only then renames it over the target. The temporary file's name carries kvd's process id and
// the file is locked while it is written, so that a later kvd writing the same target removes the
// ones that a kvd ended outright (SIGKILL, a crash) left behind, and never one still being written.
// Any other target (a device, a FIFO, a terminal) and
// standard output are written directly; a FIFO without a reader is refused at once.
//
// A failed write ends kvd at once: the reason is reported, the temporary file removed and the exit
// status is 2. A closed pipe (EPIPE) ends it the same way without a message, as a filter ends.
// An Output destroyed without Close, and a signal of InstallOutputSignals, remove the temporary
// file and leave the target as it was. One Output at a time may write to a temporary file.
class Output {
public:
    explicit Output(std::string_view command) : command(command) {}
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // An empty path or "-" is standard output. False, reported, when the target is one of inputs
    // (the same file however reached, checked before anything is opened) or cannot be written.
    bool Open(const std::string& path, const std::vector<std::string>& inputs = {});
    // As Open, but "-" is a file of that name: for outputs that are never standard output.
    bool OpenFile(const std::string& path, const std::vector<std::string>& inputs = {});

    void Write(std::string_view text);
    // The stream written, for code that writes a FILE*; a failure it sees ends kvd through Fail.
    std::FILE* Stream() const {
        RequireOpened();
        return file;
    }
    // The file that stands for a regular-file target until Close renames it into place, for a library that
    // writes a file by its path (and writes nothing beside it); empty where the target is written directly.
    const std::string& PathWritten() const { return temporary; }
    // Tells that such a library has written so many bytes more, which are then sent on their way to the
    // disk as Write's are, so that Close's sync waits for the last of them only. A hint only.
    void WrittenByPath(std::uint64_t bytes);
    // Reports the system error, removes the temporary file and ends kvd with exit status 2.
    [[noreturn]] void Fail(int error);
    // The same with the reason in words, for a library that writes the file itself.
    [[noreturn]] void Fail(const std::string& reason);

    // Flushes, syncs, closes and puts the file in place; false, reported, when any of it failed,
    // and then the target is as it was.
    bool Close();

private:
    bool OpenReplaced(const std::string& target, unsigned mode, bool exists);
    bool OpenDirect(const std::string& target);
    void Abandon();
    std::string Shown() const;
    void WriteBack(std::size_t size);
    void RequireOpened() const;

    std::string command;
    std::FILE* file = stdout;
    std::string path;       // as given
    std::string target;     // the file written or replaced, links followed
    std::string temporary;  // empty when written directly
    bool owned = false;
    std::uint64_t written = 0;   // bytes written to the temporary file
    std::uint64_t sentBack = 0;  // of those, the ones the disk was asked to write
    bool opened = false;         // Open succeeded
};

// Ignores SIGPIPE and SIGXFSZ, so a closed pipe or a file size limit shows as a write error, and
// makes SIGINT, SIGTERM and SIGHUP remove the temporary file of an open Output before they end kvd.
void InstallOutputSignals();

}  // namespace kvdtool
