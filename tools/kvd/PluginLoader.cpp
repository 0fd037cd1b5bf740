// The host's side of loading a reader plug-in, through the platform's dynamic loader only.
#include "tools/kvd/PluginLoader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace kvdtool {
namespace {

constexpr const char* kPluginFileName = "liborvane_kvd.so";

// A text field of the host's table may lack its terminating zero; it never reads past the field.
template <std::size_t Size>
std::string FieldText(const char (&field)[Size]) {
    return std::string(field, strnlen(field, Size));
}

}  // namespace

std::string DefaultPluginPath() {
    std::error_code failure;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) {
        return kPluginFileName;
    }
    // The build tree keeps the plug-in beside kvd; an installed kvd finds it in lib beside bin.
    const std::filesystem::path beside = executable.parent_path() / kPluginFileName;
    const std::filesystem::path installed = executable.parent_path().parent_path() / "lib" / kPluginFileName;
    return (std::filesystem::exists(beside, failure) || !std::filesystem::exists(installed, failure) ? beside
                                                                                                      : installed)
        .string();
}

ReaderPlugin::~ReaderPlugin() { Unload(); }

bool ReaderPlugin::Load(const std::string& path) {
    Unload();
    table = ReaderFunctionTable{};
    // A path without a slash would make dlopen search the library path instead of taking the file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // The loader would open a FIFO and wait for a writer, or read a device; only a regular file is a library.
    struct stat status {};
    if (stat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        error = S_ISFIFO(status.st_mode) ? "is a FIFO" : S_ISDIR(status.st_mode) ? "is a directory" : "is no regular file";
        return false;
    }
    library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "cannot load " + path;
        return false;
    }
    void* symbol = dlsym(library, kSupplyReaderFunctionTableName);
    if (symbol == nullptr) {
        error = path + " does not export " + kSupplyReaderFunctionTableName;
        Unload();
        return false;
    }
    auto supply = reinterpret_cast<SupplyReaderFunctionTableFunction>(symbol);
    if (!supply(&table)) {
        error = std::string(kSupplyReaderFunctionTableName) + " answered false";
        Unload();
        return false;
    }
    if (table.probe == nullptr || table.open == nullptr) {
        error = std::string(kSupplyReaderFunctionTableName) + " left the probe or open function unset";
        Unload();
        return false;
    }
    return true;
}

void ReaderPlugin::Unload() {
    if (library != nullptr) {
        dlclose(library);
        library = nullptr;
    }
}

std::string ReaderPlugin::Name() const { return FieldText(table.name); }

std::string ReaderPlugin::Filter() const { return FieldText(table.filter); }

}  // namespace kvdtool
