// Loads a reader plug-in the way the host does: dlopen, dlsym of the supply function, a zeroed table;
// first its ELF headers are checked, so a cut or foreign file is refused instead of faulting in the loader.
#pragma once

#include <string>

#include "ReaderFunctionTable.h"

namespace kvdtool {

// The plug-in that sits next to the running executable, or else in the lib folder beside the
// executable's folder, where an installation puts it.
std::string DefaultPluginPath();

// A loaded plug-in and the table it filled; unloads the library when destroyed.
class ReaderPlugin {
public:
    ReaderPlugin() = default;
    ~ReaderPlugin();
    ReaderPlugin(const ReaderPlugin&) = delete;
    ReaderPlugin& operator=(const ReaderPlugin&) = delete;

    // False, with the reason in Error(), when the path is no regular file, is no ELF shared object
    // for kvd's machine that lies whole within the file (PluginCheck.h), cannot be loaded, lacks the
    // supply function, or leaves the table without its two entry points.
    bool Load(const std::string& path);
    // Unloads now; every object the plug-in made must have been released before.
    void Unload();

    const ReaderFunctionTable& Table() const { return table; }
    // The table's name and filter, read no further than their fields reach.
    std::string Name() const;
    std::string Filter() const;
    const std::string& Error() const { return error; }

private:
    void* library = nullptr;
    ReaderFunctionTable table{};
    std::string error;
};

}  // namespace kvdtool
