// kvd_fuzz_heap PATH...: drives every file (folders are walked) through the host session, the member
// drive and the comparison, and reports the most heap the reader held for any of them beside the
// bounds, failing when a drive is not clean.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/DriveReader.h"

namespace {

// The file that came closest to its bound, and the most heap any file needed.
struct Worst {
    // Maps a file size to the heap allowed for it. Offer and Print call it unchecked, so it must
    // be set when the struct is built.
    std::uint64_t (*bound)(std::uint64_t) = nullptr;
    std::uint64_t most = 0;
    // Starts below zero so that the first file offered is recorded even when it held no heap.
    double share = -1.0;
    std::uint64_t heap = 0;
    std::uint64_t fileBytes = 0;
    std::string file;

    // Tracks two maxima that may come from different files. With a bound of 2 x size + 100, a
    // 50-byte file holding 150 bytes uses 75%, and a 500-byte file holding 600 uses about 55%:
    // most becomes 600, while the first file stays the closest to its bound. On equal shares the
    // earlier file is kept.
    void Offer(std::uint64_t held, std::uint64_t size, const std::string& name) {
        most = held > most ? held : most;
        const double used = static_cast<double>(held) / static_cast<double>(bound(size));
        if (used > share) {
            share = used;
            heap = held;
            fileBytes = size;
            file = name;
        }
    }
    void Print(const char* what) const {
        std::printf("%-14s most %llu bytes; closest to its bound: %llu bytes for the %llu-byte %s, %.1f%% of %llu\n",
                    what, static_cast<unsigned long long>(most), static_cast<unsigned long long>(heap),
                    static_cast<unsigned long long>(fileBytes), file.c_str(), share * 100.0,
                    static_cast<unsigned long long>(bound(fileBytes)));
    }
};

// A path that cannot be opened gives an empty vector, which main then drives as an empty input.
std::vector<std::uint8_t> Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path given = argv[i];
        if (std::filesystem::is_directory(given)) {
            // Takes the regular files directly in the folder and does not descend into subfolders.
            for (const auto& entry : std::filesystem::directory_iterator(given)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
        } else {
            files.push_back(given);
        }
    }
    // Directory iteration has no set order; sorting makes the printed lines, and which file wins a
    // tie, repeatable.
    std::sort(files.begin(), files.end());
    Worst open{kvdfuzz::OpenHeapBound};
    Worst drive{kvdfuzz::DriveHeapBound};
    // Weighs the largest figure of the drive's heap report against the bound of the whole drive,
    // as there is no separate bound for it.
    Worst block{kvdfuzz::DriveHeapBound};
    Worst members{kvdfuzz::ToolHeapBound};
    Worst compared{kvdfuzz::ToolHeapBound};
    // Counts unclean drives rather than files: one file can add up to three, one each for Open,
    // Members and Compare.
    std::size_t faulty = 0;
    for (const std::filesystem::path& path : files) {
        const std::vector<std::uint8_t> bytes = Contents(path);
        const kvdfuzz::DriveReport report = kvdfuzz::DriveInput(bytes.data(), bytes.size(), kvdfuzz::Target::Open);
        if (!report.Clean()) {
            ++faulty;
            std::printf("%s: %s\n", path.c_str(), report.Describe().c_str());
        }
        // The size the open drive reported also serves the member drive's bound below.
        const std::uint64_t size = report.fileBytes;
        const std::string name = path.filename().string();
        open.Offer(report.openHeap.peakLive, size, name);
        drive.Offer(report.driveHeap.peakLive, size, name);
        block.Offer(report.driveHeap.largest, size, name);
        for (const kvdfuzz::Target target : {kvdfuzz::Target::Members, kvdfuzz::Target::Compare}) {
            const kvdfuzz::DriveReport tool = kvdfuzz::DriveInput(bytes.data(), bytes.size(), target);
            if (!tool.Clean()) {
                ++faulty;
                std::printf("%s: %s\n", path.c_str(), tool.Describe().c_str());
            }
            // The comparison's bound is that of its files' bytes together.
            (target == kvdfuzz::Target::Members ? members : compared)
                .Offer(tool.driveHeap.peakLive, target == kvdfuzz::Target::Members ? size : tool.boundBytes, name);
        }
    }
    std::printf("%zu files driven, %zu with faults; heap bounds: open %llu x size + %llu, drive %llu x size + %llu\n",
                files.size(), faulty, static_cast<unsigned long long>(kvdfuzz::kOpenHeapPerFileByte),
                static_cast<unsigned long long>(kvdfuzz::kOpenHeapConstant),
                static_cast<unsigned long long>(kvdfuzz::kDriveHeapPerFileByte),
                static_cast<unsigned long long>(kvdfuzz::kDriveHeapConstant));
    std::printf("tools' bound %llu x size + %llu\n", static_cast<unsigned long long>(kvdfuzz::kToolHeapPerFileByte),
                static_cast<unsigned long long>(kvdfuzz::kToolHeapConstant));
    open.Print("open");
    drive.Print("drive");
    block.Print("largest block");
    members.Print("member drive");
    compared.Print("comparison");
    // The exit status rests on the drives' own verdicts; the shares gathered here are only
    // printed.
    return faulty == 0 ? 0 : 1;
}
