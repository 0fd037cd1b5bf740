// Pieces the inspection subcommands share: block kinds by name, output files, JSON fragments.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "file/EntityRecord.h"
#include "file/KvdFile.h"

namespace kvdtool {

// "rigid", "flexible", "decoded", "markerForce" or "other", as the frame reader treats the block.
const char* BlockKindName(const kvd::EntityRecord& block);

// Where a subcommand writes its data: standard output, or the file of --out.
class Output {
public:
    Output() = default;
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // An empty path or "-" is standard output. False, with a message on standard error, on failure.
    bool Open(const std::string& path);
    std::FILE* File() const { return file; }
    void Write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), file); }
    // Flushes and closes; false, with a message, when anything could not be written.
    bool Close();

private:
    std::FILE* file = stdout;
    std::string path;
    bool owned = false;
};

// A list of floats as JSON, each written as kvd writes floats.
nlohmann::ordered_json JsonFloats(const float* values, std::size_t count);
inline nlohmann::ordered_json JsonFloats(const std::vector<float>& values) {
    return JsonFloats(values.data(), values.size());
}

// JSON text made piece by piece, for the parts of a document written a step at a time: a float as
// the text FloatText gives it (a number, or the string "nan", "inf" or "-inf"), and a list of them.
void AppendJsonFloat(std::string& text, float value);
void AppendJsonFloats(std::string& text, const float* values, std::size_t count);

// The message kvd gives for a file that could not be opened or is no Kvd file, on standard error.
void ReportUnreadable(const std::string& path, const char* why);

// True when the reader opened and accepted the file; otherwise tells why on standard error.
bool ReadableOrReported(const kvd::KvdFile& file, const std::string& path);

}  // namespace kvdtool
