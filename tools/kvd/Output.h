// Output: where a subcommand writes its data, standard output or the file of --out.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kvdtool {

// Interface the subcommands and the printers rely on:
//   Output out("export");           // the command name, for the error messages
//   if (!out.Open(path)) return 2;  // "" or "-" is standard output; false once reported
//   out.Write(text);                // as many times as needed
//   if (!out.Close()) return 2;     // false once reported
// Close must be called on success; an Output destroyed unclosed leaves nothing behind.
class Output {
public:
    explicit Output(std::string_view command) : command(command) {}
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // An empty path or "-" is standard output. False, reported, when the file cannot be created.
    bool Open(const std::string& path);
    void Write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), file); }
    // A JSON value as compact text.
    void WriteJson(const nlohmann::ordered_json& value);
    // Flushes and closes; false, reported, when anything could not be written.
    bool Close();

private:
    std::string command;
    std::FILE* file = stdout;
    std::string path;
    bool owned = false;
};

}  // namespace kvdtool
