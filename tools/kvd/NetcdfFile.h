// A netCDF-4 file being written through libnetcdf: every call's answer checked and a failure thrown with
// libnetcdf's reason (and the system's, for a failed write). Its writer ends kvd after a failure, without exit
// handlers, so HDF5 never flushes the half-written file again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvdtool {

// What libnetcdf answered when a call failed: the call's purpose and libnetcdf's reason.
class NetcdfFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class NetcdfFile {
public:
    enum class Type { Float32, Int32, Int64, Text };

    // Creates a netCDF-4 (HDF5) file at path, over whatever is there, in define mode without fill values:
    // every value is written.
    explicit NetcdfFile(const std::string& path);
    // Abandons a file not closed; its writer removes the file. After a failed call it leaves the file to the
    // process's end: libnetcdf cannot abandon every half-written file without faulting.
    ~NetcdfFile();
    NetcdfFile(const NetcdfFile&) = delete;
    NetcdfFile& operator=(const NetcdfFile&) = delete;

    int Dimension(const std::string& name, std::size_t size);
    // A variable over the dimensions, stored in chunks of chunk (one size per dimension) or, with chunk
    // empty, as libnetcdf stores it (contiguously, unless a dimension is empty); deflate 1..9 compresses its chunks
    // after the shuffle filter, 0 stores them as they are.
    int Variable(const std::string& name, Type type, const std::vector<int>& dimensions,
                 const std::vector<std::size_t>& chunk = {}, int deflate = 0);
    // An attribute of variable (kGlobal for the file's own).
    static constexpr int kGlobal = -1;
    void Attribute(int variable, const std::string& name, const std::string& text);
    void Attribute(int variable, const std::string& name, float value);
    void Attribute(int variable, const std::string& name, double value);
    void Attribute(int variable, const std::string& name, std::int64_t value);
    // Leaves define mode: from here on only values are written.
    void EndDefinitions();

    // The values of the block [start, start + count) of variable, in row-major order.
    // values are of the variable's type: float, std::int32_t or std::int64_t.
    void Put(int variable, const std::vector<std::size_t>& start, const std::vector<std::size_t>& count,
             const void* values);
    void Put(int variable, const std::vector<std::size_t>& start, const std::vector<std::size_t>& count,
             const std::vector<std::string>& values);

    // Writes what libnetcdf and HDF5 still hold and closes the file; throws when any of it failed.
    void Close();

private:
    // Makes the call, and throws when it fails.
    void Check(const std::function<int()>& call, const std::string& what);

    std::string path;
    int id = -1;
    bool open = false;
    bool broken = false;  // a call failed: the library's state of the file is not to be touched again
};

}  // namespace kvdtool
