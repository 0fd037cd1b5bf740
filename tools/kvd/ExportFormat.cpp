// The export's format: what was asked for, or what the output's name says.
#include "tools/kvd/ExportFormat.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "contents/Names.h"

namespace kvdtool {
namespace {

// Whether out is a target that exists and is no regular file, links followed.
bool NoRegularFile(const std::string& out) {
    struct stat status {};
    return stat(out.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

// The format --format names, or nothing.
std::optional<ExportFormat> FormatNamed(std::string_view name) {
    for (const ExportFormat format : {ExportFormat::Csv, ExportFormat::Json, ExportFormat::Netcdf}) {
        if (name == FormatName(format)) {
            return format;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view FormatName(ExportFormat format) {
    switch (format) {
        case ExportFormat::Json:
            return "json";
        case ExportFormat::Netcdf:
            return "netcdf";
        case ExportFormat::Csv:
            break;
    }
    return "csv";
}

std::optional<ExportFormat> ChooseExportFormat(const std::string& format, const std::string& out, std::string& why) {
    const bool standardOutput = out.empty() || out == "-";
    // --format wins; standard output and a target that is no regular file take CSV; else the name tells.
    std::optional<ExportFormat> chosen = FormatNamed(format);
    if (!chosen && (standardOutput || NoRegularFile(out))) {
        chosen = ExportFormat::Csv;
    }
    if (!chosen) {
        const std::string given = std::filesystem::path(out).extension().string();
        std::string extension = given;
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        chosen = FormatNamed(extension == ".csv"    ? "csv"
                             : extension == ".json" ? "json"
                             : extension == ".nc"   ? "netcdf"
                                                    : "");
        if (!chosen) {
            why = (given.empty() ? std::string("the name has no extension")
                                 : "the extension '" + TextOf(given) + "' names no format kvd export writes") +
                  ": use .csv, .json or .nc, or --format csv|json|netcdf";
            return std::nullopt;
        }
    }
    // libnetcdf writes a file it can seek in, by its path: never a stream.
    if (*chosen == ExportFormat::Netcdf && (standardOutput || NoRegularFile(out))) {
        why = standardOutput ? "netCDF is written to a file, never to standard output: name one with -o FILE.nc"
                             : "netCDF is written to a regular file only, never to a device or a FIFO";
        return std::nullopt;
    }
    return chosen;
}

}  // namespace kvdtool
