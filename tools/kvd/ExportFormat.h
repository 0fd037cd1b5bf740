// The form kvd export writes: CSV, JSON or netCDF, from --format or the name of the output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvdtool {

enum class ExportFormat { Csv, Json, Netcdf };

// The value of --format that names the format.
std::string_view FormatName(ExportFormat format);

// The format of an export to out ("" or "-": standard output): the one named by format (a --format value, or
// empty) wins; otherwise the extension of out's name, in any case: .csv, .json or .nc. Standard output and a
// target that exists and is no regular file (a device such as /dev/null, a FIFO) mean CSV. Nothing, and the
// reason in why, for any other name, and for netCDF anywhere but a regular file (or a name that is none yet).
std::optional<ExportFormat> ChooseExportFormat(const std::string& format, const std::string& out, std::string& why);

}  // namespace kvdtool
