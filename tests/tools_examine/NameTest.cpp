// Names and paths of any bytes through info, frame and check, in text and JSON: the output is valid
// UTF-8 and a strict parser accepts every document; a name that is UTF-8 is written as it is, any other
// with each byte as its Latin-1 character, and check reports it at its offset.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "tests/kvdrun/KvdRun.h"
#include "tests/tools_examine/ExamineFiles.h"
#include "tools/writer/KvdWriter.h"

namespace examinetest {

using namespace kvdrun;
namespace {

using kvdwriter::FileContent;
using kvdwriter::TempFile;

struct NameCase {
    const char* description;
    std::string stored;  // the name's bytes in the file
    std::string shown;   // what kvd writes for it
    bool utf8;           // whether check accepts it
    std::string pathSuffix;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.description; }

const std::vector<NameCase>& Cases() {
    static const std::vector<NameCase> cases = {
        {"UTF-8", "Geh\xc3\xa4use \xe2\x86\x92 \xf0\x9f\x94\xa7", "Geh\xc3\xa4use \xe2\x86\x92 \xf0\x9f\x94\xa7", true,
         "-\xc3\xa9.Kvd"},
        {"Latin-1 bytes", "Geh\xe4use", "Geh\xc3\xa4use", false, "-\xe9.Kvd"},
        {"a lone continuation byte and a cut sequence", "a\x80 b\xe2\x86", "a\xc2\x80 b\xc3\xa2\xc2\x86", false,
         ".Kvd"},
        {"an overlong slash", "\xc0\xaf", "\xc3\x80\xc2\xaf", false, ".Kvd"},
        {"empty", "", "", true, ".Kvd"},
        {"embedded NUL", std::string("Arm\0\xff tail", 9), "Arm", true, ".Kvd"},
        {"padded with NULs", std::string("Rod\0\0\0\0\0", 8), "Rod", true, ".Kvd"},
        {"padded with spaces", "Rod   ", "Rod   ", true, ".Kvd"},
        {"control characters", "tab\there\x01", "tab\there\x01", true, ".Kvd"},
    };
    return cases;
}

// The path as kvd writes it: Latin-1 bytes of a path that is not UTF-8 become characters.
std::string ShownPath(const NameCase& c, const std::string& path) {
    if (c.pathSuffix != "-\xe9.Kvd") {
        return path;
    }
    return path.substr(0, path.size() - c.pathSuffix.size()) + "-\xc3\xa9.Kvd";
}

FileContent NamedFile(const std::string& name) {
    FileContent content;
    content.blocks = {{-10000, name, Pose(), {{name, 7}, {"Plain", 8}}}};
    for (std::size_t k = 0; k < 3; ++k) {
        content.steps.push_back(MadeStep(content.blocks, 0.5f * static_cast<float>(k), k));
    }
    return content;
}

// nlohmann refuses to serialise a string that is not UTF-8: an independent check of every byte.
void ExpectUtf8(const std::string& text, const std::string& what) {
    EXPECT_NO_THROW((void)nlohmann::json(text).dump()) << what;
}

class Names : public ::testing::TestWithParam<NameCase> {};

TEST_P(Names, AreWrittenAsValidUtf8InTextAndJson) {
    const NameCase& c = GetParam();
    const FileContent content = NamedFile(c.stored);
    const TempFile file(kvdwriter::Build(content), c.pathSuffix);
    const std::string path = ShownPath(c, file.Path());

    const KvdRun info = RunKvd({"info", file.Path(), "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    const nlohmann::json infoJson = Json(info);
    EXPECT_EQ(infoJson["file"], path);
    EXPECT_EQ(infoJson["blocks"][0]["name"], c.shown);
    EXPECT_EQ(infoJson["blocks"][0]["members"][0]["name"], c.shown);

    const KvdRun frame = RunKvd({"frame", file.Path(), "--step", "1", "--json"});
    ASSERT_EQ(frame.status, 0) << frame.err;
    const nlohmann::json frameJson = Json(frame);
    EXPECT_EQ(frameJson["file"], path);
    EXPECT_EQ(frameJson["blocks"][0]["entity"]["name"], c.shown);
    EXPECT_EQ(frameJson["blocks"][0]["members"][0]["name"], c.shown);

    const KvdRun check = RunKvd({"check", file.Path(), "--json"});
    EXPECT_EQ(check.status, c.utf8 ? 0 : 1) << check.out;
    const nlohmann::json checkJson = Json(check);
    EXPECT_EQ(checkJson["file"], path);
    if (!c.utf8) {
        // The block's name opens the names section; the first member's name follows the components'.
        std::uint64_t memberName = BlockOffset(content, 1) + c.stored.size();
        for (const std::string& component : content.blocks[0].components) {
            memberName += component.size();
        }
        std::vector<std::uint64_t> offsets;
        for (const nlohmann::json& finding : checkJson["findings"]) {
            EXPECT_EQ(finding["code"], "NAME_NOT_UTF8") << finding.dump();
            offsets.push_back(finding["offset"].get<std::uint64_t>());
        }
        EXPECT_EQ(offsets, (std::vector<std::uint64_t>{BlockOffset(content, 1), memberName}));
    }

    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"info", file.Path()},
                                                      {"frame", file.Path(), "--step", "1"},
                                                      {"check", file.Path()}}) {
        const KvdRun text = RunKvd(arguments);
        ExpectUtf8(text.out, arguments[0]);
        ExpectUtf8(text.err, arguments[0]);
        if (arguments[0] != "frame") {
            EXPECT_NE(text.out.find(path), std::string::npos) << arguments[0] << "\n" << text.out;
        }
        if (!c.shown.empty() && arguments[0] != "check") {
            EXPECT_NE(text.out.find(c.shown), std::string::npos) << arguments[0] << "\n" << text.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Names, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.description)) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
                             }
                             return name;
                         });

TEST(Names, AnErrorNamesAPathThatIsNotUtf8AsLatin1) {
    const std::string missing = kvdwriter::MissingPath() + "-\xe9";
    const KvdRun run = RunKvd({"frame", missing, "--step", "0"});
    EXPECT_EQ(run.status, 3);
    ExpectUtf8(run.err, "frame");
    EXPECT_NE(run.err.find("-\xc3\xa9: "), std::string::npos) << run.err;
}

}  // namespace
}  // namespace examinetest
