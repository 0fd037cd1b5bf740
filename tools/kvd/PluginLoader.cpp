// The host's side of loading a reader plug-in, through the platform's dynamic loader only.
#include "tools/kvd/PluginLoader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/kvd/PluginCheck.h"

namespace kvdtool {
namespace {

constexpr const char* kPluginFileName = "liborvane_kvd.so";

// A text field of the host's table may lack its terminating zero; it never reads past the field.
template <std::size_t Size>
std::string FieldText(const char (&field)[Size]) {
    return std::string(field, strnlen(field, Size));
}

// The loader would open a FIFO and wait for a writer, or read a device; only a regular file is a library.
const char* SpecialFileText(mode_t mode) {
    return S_ISFIFO(mode) ? "is a FIFO" : S_ISDIR(mode) ? "is a directory" : "is no regular file";
}

// The descriptor the plug-in is checked through, closed once the loader has mapped what it names.
class Descriptor {
public:
    explicit Descriptor(int value) : value(value) {}
    ~Descriptor() {
        if (value >= 0) {
            close(value);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Value() const { return value; }

private:
    int value;
};

// The loader's message names the descriptor's path; the user gave another.
std::string LoaderError(const std::string& loaded, const std::string& path) {
    const char* reason = dlerror();
    std::string text = reason != nullptr ? reason : "cannot load " + loaded;
    for (std::size_t at = text.find(loaded); at != std::string::npos; at = text.find(loaded, at + path.size())) {
        text.replace(at, loaded.size(), path);
    }
    return text;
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
    // A special file is refused without being opened.
    struct stat status {};
    if (stat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        error = SpecialFileText(status.st_mode);
        return false;
    }
    // Checked and loaded through one descriptor: a file put in the path's place meanwhile is not loaded.
    const Descriptor descriptor(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (descriptor.Value() < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (fstat(descriptor.Value(), &status) != 0 || !S_ISREG(status.st_mode)) {
        error = SpecialFileText(status.st_mode);
        return false;
    }
    if (const std::optional<PluginRefusal> refusal = CheckPluginFile(descriptor.Value())) {
        error = RefusalText(*refusal);
        return false;
    }
    const std::string loaded = "/proc/self/fd/" + std::to_string(descriptor.Value());
    library = dlopen(loaded.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        error = access(loaded.c_str(), F_OK) == 0 ? LoaderError(loaded, path)
                                                  : "kvd loads plug-ins through " + loaded + ", which /proc lacks";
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
