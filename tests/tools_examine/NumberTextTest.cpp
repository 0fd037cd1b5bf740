// A float of the file as every output writes it: the CSV and the JSON of kvd export and the text and the JSON of
// kvd frame give one text, the shortest that reads back to the same float.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "tests/kvdrun/KvdRun.h"
#include "tests/tools_examine/ExamineFiles.h"
#include "tests/tools_examine/ExportRows.h"
#include "tools/writer/KvdWriter.h"

namespace examinetest {
namespace {

using kvdrun::KvdRun;
using kvdrun::RunKvd;
using kvdwriter::FileContent;
using kvdwriter::TempFile;

struct Written {
    float value;
    std::string text;
};

const std::vector<Written>& Table() {
    static const std::vector<Written> table = {
        {0.3f, "0.3"},
        {0.025f, "0.025"},
        {-0.0f, "-0"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {FLT_MAX, "3.4028235e+38"},
        {0x1p-24f, "5.9604645e-08"},
        {0x1p24f, "16777216"},
        {1e-5f, "1e-05"},
        {123456789.0f, "123456792"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    return table;
}

// The table's values as the times of the steps after the reference step, and as the x of the one part.
FileContent TableFile() {
    FileContent content;
    content.blocks = {{-10000, "Parts", Pose(), {{"P", 1}}}};
    content.steps.push_back({0.0f, {0, 0, 0, 1, 0, 0, 0}});
    for (const Written& w : Table()) {
        content.steps.push_back({w.value, {w.value, 0, 0, 1, 0, 0, 0}});
    }
    return content;
}

bool SameBits(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The texts of a JSON document's values of key, in order, as written (a string with its quotes).
std::vector<std::string> JsonTexts(const std::string& document, const std::string& key) {
    std::vector<std::string> texts;
    const std::string marker = "\"" + key + "\":";
    for (std::size_t at = document.find(marker); at != std::string::npos; at = document.find(marker, at)) {
        at += marker.size();
        while (document[at] == ' ') {
            ++at;
        }
        const std::size_t end = document.find_first_of(",}\n", at);
        texts.push_back(document.substr(at, end - at));
    }
    return texts;
}

std::string AsJson(const std::string& text) {
    return text == "nan" || text == "inf" || text == "-inf" ? "\"" + text + "\"" : text;
}

TEST(NumberText, AFloatIsItsShortestExactTextInCsvJsonAndText) {
    const TempFile file(TableFile());
    for (const Written& w : Table()) {
        EXPECT_TRUE(SameBits(std::strtof(w.text.c_str(), nullptr), w.value)) << w.text;
    }

    const KvdRun csv = RunKvd({"export", file.Path()});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // The host finds no step for a NaN time, so that simulation has no row; the part's translation against the
    // reference step at 0 is its x.
    const std::vector<CsvRow> rows = CsvRows(csv.out);
    ASSERT_EQ(rows.size(), Table().size() - 1) << csv.out;
    for (const CsvRow& row : rows) {
        const std::string& text = Table().at(std::stoul(row.at("simulation"))).text;
        EXPECT_EQ(row.at("time"), text);
        EXPECT_EQ(row.at("rel_tx"), text);
    }

    const KvdRun json = RunKvd({"export", file.Path(), "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> times = JsonTexts(json.out, "time");
    ASSERT_EQ(times.size(), Table().size()) << json.out;
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(times[i], AsJson(Table()[i].text));
    }

    for (std::size_t i = 0; i < Table().size(); ++i) {
        const std::string& text = Table()[i].text;
        const std::string step = std::to_string(i + 1);
        SCOPED_TRACE("step " + step + ": " + text);
        const KvdRun shown = RunKvd({"frame", file.Path(), "--step", step});
        ASSERT_EQ(shown.status, 0) << shown.err;
        EXPECT_NE(shown.out.find("simulation " + std::to_string(i) + ": time " + text + ", "), std::string::npos)
            << shown.out;
        EXPECT_NE(shown.out.find("    x " + text + "  y 0"), std::string::npos) << shown.out;
        const KvdRun document = RunKvd({"frame", file.Path(), "--step", step, "--json"});
        ASSERT_EQ(document.status, 0) << document.err;
        EXPECT_EQ(JsonTexts(document.out, "time"), std::vector<std::string>{AsJson(text)});
        EXPECT_EQ(JsonTexts(document.out, "x"), std::vector<std::string>{AsJson(text)});
    }
}

}  // namespace
}  // namespace examinetest
