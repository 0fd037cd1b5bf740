// kvd export to netCDF where kvd was built without libnetcdf: every netCDF file is refused with the reason.
#include "tools/kvd/ExportNetcdf.h"

#include "tools/kvd/NetcdfFile.h"

namespace kvdtool {

std::string NetcdfMissing() { return "this kvd was built without libnetcdf; write CSV or JSON instead"; }

void ExportNetcdf(kvd::KvdFile&, const ExportOptions&, const DatasetOptions&, const std::vector<std::size_t>&, Output&,
                  Progress&) {
    throw NetcdfFailure(NetcdfMissing());
}

}  // namespace kvdtool
