// kvd_fuzz_heap PATH...: drives every file (folders are walked) and reports the most heap the reader
// held for any of them beside the bounds, failing when a drive is not clean.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/DriveReader.h"

namespace {

// The file that needed the most heap per file byte beyond the bound's constant: the bound holds
// exactly when that figure stays at or below the bound's bytes per file byte.
struct Worst {
    std::uint64_t constant = 0;
    std::uint64_t perByte = 0;
    std::uint64_t most = 0;  // the most heap any file needed
    double beyond = 0.0;
    std::uint64_t heap = 0;
    std::uint64_t fileBytes = 0;
    std::string file;

    void Offer(std::uint64_t held, std::uint64_t size, const std::string& name) {
        most = held > most ? held : most;
        const double used = (static_cast<double>(held) - static_cast<double>(constant)) /
                            static_cast<double>(size == 0 ? 1 : size);
        if (file.empty() || used > beyond) {
            beyond = used;
            heap = held;
            fileBytes = size;
            file = name;
        }
    }
    void Print(const char* what) const {
        std::printf("%-14s bound %llu x size + %llu; most held %llu bytes; worst %.2f bytes per file byte beyond the "
                    "constant (%llu bytes for the %llu-byte %s)\n",
                    what, static_cast<unsigned long long>(perByte), static_cast<unsigned long long>(constant),
                    static_cast<unsigned long long>(most), beyond, static_cast<unsigned long long>(heap),
                    static_cast<unsigned long long>(fileBytes), file.c_str());
    }
};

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
            for (const auto& entry : std::filesystem::directory_iterator(given)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
        } else {
            files.push_back(given);
        }
    }
    std::sort(files.begin(), files.end());
    Worst open{kvdfuzz::kOpenHeapConstant, kvdfuzz::kOpenHeapPerFileByte};
    Worst drive{kvdfuzz::kDriveHeapConstant, kvdfuzz::kDriveHeapPerFileByte};
    Worst block{kvdfuzz::kDriveHeapConstant, kvdfuzz::kDriveHeapPerFileByte};
    std::size_t faulty = 0;
    for (const std::filesystem::path& path : files) {
        const std::vector<std::uint8_t> bytes = Contents(path);
        const kvdfuzz::DriveReport report = kvdfuzz::DriveInput(bytes.data(), bytes.size(), kvdfuzz::Target::Open);
        if (!report.Clean()) {
            ++faulty;
            std::printf("%s: %s\n", path.c_str(), report.Describe().c_str());
        }
        const std::uint64_t size = report.fileBytes;
        const std::string name = path.filename().string();
        open.Offer(report.openHeap.peakLive, size, name);
        drive.Offer(report.driveHeap.peakLive, size, name);
        block.Offer(report.driveHeap.largest, size, name);
    }
    std::printf("%zu files driven, %zu with faults\n", files.size(), faulty);
    open.Print("open");
    drive.Print("drive");
    block.Print("largest block");
    return faulty == 0 ? 0 : 1;
}
