// The netCDF-4 file: libnetcdf's calls, each checked.
#include "tools/kvd/NetcdfFile.h"

#include <netcdf.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace kvdtool {
namespace {

nc_type TypeOf(NetcdfFile::Type type) {
    switch (type) {
        case NetcdfFile::Type::Int32:
            return NC_INT;
        case NetcdfFile::Type::Int64:
            return NC_INT64;
        case NetcdfFile::Type::Text:
            return NC_STRING;
        case NetcdfFile::Type::Float32:
            break;
    }
    return NC_FLOAT;
}

int Target(int variable) { return variable == NetcdfFile::kGlobal ? NC_GLOBAL : variable; }

}  // namespace

void NetcdfFile::Check(const std::function<int()>& call, const std::string& what) {
    errno = 0;
    const int status = call();
    if (status == NC_NOERR) {
        return;
    }
    // libnetcdf and HDF5 keep nothing sound after a failed call: the file is neither closed nor abandoned,
    // only removed by its writer.
    broken = true;
    std::string reason = what + ": " + nc_strerror(status);
    // HDF5 reports a failed write as its own error; the system's reason is in errno.
    if (errno != 0 && status == NC_EHDFERR) {
        reason += std::string(" (") + std::strerror(errno) + ")";
    }
    throw NetcdfFailure(reason);
}

NetcdfFile::NetcdfFile(const std::string& given) : path(given) {
    // NC_CLOBBER: the path is the writer's own new, empty file, which libnetcdf truncates and fills.
    Check([&] { return nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id); },
          "cannot be created as a netCDF-4 file");
    open = true;
    int before = 0;
    Check([&] { return nc_set_fill(id, NC_NOFILL, &before); }, "cannot be written without fill values");
}

NetcdfFile::~NetcdfFile() {
    if (open && !broken) {
        nc_abort(id);
    }
}

// netCDF has no fixed dimension of no length: one of size 0 is an unlimited one that holds nothing yet, which
// every reader takes for an empty dimension.
int NetcdfFile::Dimension(const std::string& name, std::size_t size) {
    int dimension = -1;
    Check([&] { return nc_def_dim(id, name.c_str(), size, &dimension); }, "dimension " + name);
    return dimension;
}

int NetcdfFile::Variable(const std::string& name, Type type, const std::vector<int>& dimensions,
                         const std::vector<std::size_t>& chunk, int deflate) {
    int variable = -1;
    Check(
        [&] {
            return nc_def_var(id, name.c_str(), TypeOf(type), static_cast<int>(dimensions.size()), dimensions.data(),
                              &variable);
        },
        "variable " + name);
    // Without chunks, libnetcdf stores a variable of fixed dimensions contiguously, and one with an empty
    // dimension as it can: an empty variable cannot be contiguous.
    if (!chunk.empty()) {
        Check([&] { return nc_def_var_chunking(id, variable, NC_CHUNKED, chunk.data()); },
              "variable " + name + ": its storage");
    }
    if (deflate > 0) {
        Check([&] { return nc_def_var_deflate(id, variable, 1, 1, deflate); }, "variable " + name + ": its filters");
    }
    // Every chunk is written whole, once, by one call: a cache would only copy it on its way to the file.
    if (!chunk.empty()) {
        Check([&] { return nc_set_var_chunk_cache(id, variable, 0, 0, 1.0f); },
              "variable " + name + ": its chunk cache");
    }
    return variable;
}

void NetcdfFile::Attribute(int variable, const std::string& name, const std::string& text) {
    Check([&] { return nc_put_att_text(id, Target(variable), name.c_str(), text.size(), text.data()); },
          "attribute " + name);
}

void NetcdfFile::Attribute(int variable, const std::string& name, float value) {
    Check([&] { return nc_put_att_float(id, Target(variable), name.c_str(), NC_FLOAT, 1, &value); },
          "attribute " + name);
}

void NetcdfFile::Attribute(int variable, const std::string& name, double value) {
    Check([&] { return nc_put_att_double(id, Target(variable), name.c_str(), NC_DOUBLE, 1, &value); },
          "attribute " + name);
}

void NetcdfFile::Attribute(int variable, const std::string& name, std::int64_t value) {
    const long long stored = value;
    Check([&] { return nc_put_att_longlong(id, Target(variable), name.c_str(), NC_INT64, 1, &stored); },
          "attribute " + name);
}

void NetcdfFile::EndDefinitions() {
    Check([&] { return nc_enddef(id); }, "cannot be written");
}

void NetcdfFile::Put(int variable, const std::vector<std::size_t>& start, const std::vector<std::size_t>& count,
                     const void* values) {
    // The values are of the variable's own type: libnetcdf converts nothing.
    Check([&] { return nc_put_vara(id, variable, start.data(), count.data(), values); }, "cannot be written");
}

void NetcdfFile::Put(int variable, const std::vector<std::size_t>& start, const std::vector<std::size_t>& count,
                     const std::vector<std::string>& values) {
    std::vector<const char*> texts;
    texts.reserve(values.size());
    for (const std::string& value : values) {
        texts.push_back(value.c_str());
    }
    Check([&] { return nc_put_vara_string(id, variable, start.data(), count.data(), texts.data()); },
          "cannot be written");
}

void NetcdfFile::Close() {
    open = false;
    Check([&] { return nc_close(id); }, "cannot be written");
}

}  // namespace kvdtool
