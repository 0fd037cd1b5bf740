// Names and paths of any bytes through info, frame and check, in text and JSON: the output is valid
// UTF-8 and a strict parser accepts every document; a name that is UTF-8 is written as it is, any other
// with each byte as its Latin-1 character, and check reports it at its offset. Control characters are
// escaped in the text, where a terminal would act on them, and check reports them too.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>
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
    std::string shown;   // what kvd writes for it in JSON
    std::string text;    // and in text
    std::vector<std::string> codes;  // what check reports of it, at the block's and the member's name
    std::string pathSuffix;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.description; }

const std::vector<NameCase>& Cases() {
    static const std::vector<NameCase> cases = {
        {"UTF-8", "Geh\xc3\xa4use \xe2\x86\x92 \xf0\x9f\x94\xa7", "Geh\xc3\xa4use \xe2\x86\x92 \xf0\x9f\x94\xa7",
         "Geh\xc3\xa4use \xe2\x86\x92 \xf0\x9f\x94\xa7", {}, "-\xc3\xa9.Kvd"},
        {"Latin-1 bytes", "Geh\xe4use", "Geh\xc3\xa4use", "Geh\xc3\xa4use", {"NAME_NOT_UTF8"}, "-\xe9.Kvd"},
        // Bytes 80 to 9F read as Latin-1 are C1 control characters.
        {"a lone continuation byte and a cut sequence", "a\x80 b\xe2\x86", "a\xc2\x80 b\xc3\xa2\xc2\x86",
         "a\\u0080 b\xc3\xa2\\u0086", {"NAME_NOT_UTF8", "NAME_HAS_CONTROL"}, ".Kvd"},
        {"an overlong slash", "\xc0\xaf", "\xc3\x80\xc2\xaf", "\xc3\x80\xc2\xaf", {"NAME_NOT_UTF8"}, ".Kvd"},
        {"empty", "", "", "", {}, ".Kvd"},
        {"embedded NUL", std::string("Arm\0\xff tail", 9), "Arm", "Arm", {}, ".Kvd"},
        {"padded with NULs", std::string("Rod\0\0\0\0\0", 8), "Rod", "Rod", {}, ".Kvd"},
        {"padded with spaces", "Rod   ", "Rod   ", "Rod   ", {}, ".Kvd"},
        {"a backslash that starts no escape", "C:\\parts\\", "C:\\parts\\", "C:\\parts\\", {}, ".Kvd"},
        {"control characters", "tab\there\x01", "tab\there\x01", "tab\\there\\x01", {"NAME_HAS_CONTROL"}, ".Kvd"},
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
    EXPECT_EQ(check.status, c.codes.empty() ? 0 : 1) << check.out;
    const nlohmann::json checkJson = Json(check);
    EXPECT_EQ(checkJson["file"], path);
    // The block's name opens the names section; the first member's name follows the components'.
    std::uint64_t memberName = BlockOffset(content, 1) + c.stored.size();
    for (const std::string& component : content.blocks[0].components) {
        memberName += component.size();
    }
    std::vector<std::pair<std::string, std::uint64_t>> found;
    for (const nlohmann::json& finding : checkJson["findings"]) {
        found.emplace_back(finding["code"], finding["offset"].get<std::uint64_t>());
    }
    std::vector<std::pair<std::string, std::uint64_t>> expected;
    for (const std::uint64_t offset : {BlockOffset(content, 1), memberName}) {
        for (const std::string& code : c.codes) {
            expected.emplace_back(code, offset);
        }
    }
    EXPECT_EQ(found, expected);

    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"info", file.Path()},
                                                      {"frame", file.Path(), "--step", "1"},
                                                      {"check", file.Path()}}) {
        const KvdRun text = RunKvd(arguments);
        ExpectUtf8(text.out, arguments[0]);
        ExpectUtf8(text.err, arguments[0]);
        if (arguments[0] != "frame") {
            EXPECT_NE(text.out.find(path), std::string::npos) << arguments[0] << "\n" << text.out;
        }
        if (!c.text.empty() && arguments[0] != "check") {
            EXPECT_NE(text.out.find(c.text), std::string::npos) << arguments[0] << "\n" << text.out;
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

// Whether text holds a control character other than the line breaks kvd writes itself: below U+0020,
// U+007F, or U+0080 to U+009F in UTF-8.
bool HasControlCharacter(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if ((byte < 0x20 && byte != '\n') || byte == 0x7f || (byte == 0xc2 && next >= 0x80 && next <= 0x9f)) {
            return true;
        }
    }
    return false;
}

// A name that erases its line, writes a line of its own after a CR and an LF, sets the terminal's title
// and rings, and holds a C1 control (CSI) as well: every text output shows it escaped, on its own line,
// and check reports it where it is stored. So does a path with control characters, also on standard error.
TEST(Names, ControlCharactersAreShownEscapedInEveryTextOutput) {
    const std::string forged = "Crank\x1b[2K\r  [1] rigid -10000 \"Forged\"\n  id 9  Forged\x1b]0;pwned\x07 \xc2\x9b" "1m";
    const std::string shown =
        "Crank\\x1b[2K\\r  [1] rigid -10000 \"Forged\"\\n  id 9  Forged\\x1b]0;pwned\\x07 \\u009b1m";
    FileContent content = NamedFile(forged);
    content.blocks[0].members[1].name = "Tab\tBell\x07";
    const std::string suffix = "-\x1b]0;title\x07.Kvd";
    const TempFile file(kvdwriter::Build(content), suffix);
    const std::string path = file.Path();
    const std::string shownPath = path.substr(0, path.size() - suffix.size()) + "-\\x1b]0;title\\x07.Kvd";
    // The same catalogue with plain names, for diff to name what differs.
    const TempFile plain(kvdwriter::Build(NamedFile("Crank")));

    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> shows;
    } cases[] = {
        {{"info", path}, {"file         " + shownPath + "\n", "[0] rigid        -10000  \"" + shown + "\": 7 components",
                          "        id 7  " + shown + "\n", "        id 8  Tab\\tBell\\x07\n"}},
        {{"frame", path, "--step", "1"},
         {"block [0] rigid -10000 \"" + shown + "\"\n", "  id 7 " + shown + "\n", "  id 8 Tab\\tBell\\x07\n"}},
        {{"check", path}, {"kvd check " + shownPath + "\n", "found \"" + shown + "\"\n", "found \"Tab\\tBell\\x07\"\n"}},
        {{"diff", path, plain.Path()}, {"layout: block [0] \"" + shown + "\": only in A\n"}},
        {{"diff", plain.Path(), path}, {"layout: block [0] \"" + shown + "\": only in B\n"}},
        {{"animate", path}, {"file    " + shownPath + "  probe yes"}},
        // The title and legend name the file.
        {{"plot", path, plain.Path(), "--body", "7", "--format", "svg"},
         {shownPath.substr(shownPath.rfind('/') + 1) + "</text>"}},
    };
    for (const auto& [arguments, shows] : cases) {
        const KvdRun run = RunKvd(arguments);
        EXPECT_LE(run.status, 1) << arguments[0] << "\n" << run.err;
        EXPECT_FALSE(HasControlCharacter(run.out)) << arguments[0] << "\n" << run.out;
        EXPECT_FALSE(HasControlCharacter(run.err)) << arguments[0] << "\n" << run.err;
        for (const std::string& text : shows) {
            EXPECT_NE(run.out.find(text), std::string::npos) << arguments[0] << ": " << text << "\n" << run.out;
        }
        // No line of the listing was forged.
        EXPECT_EQ(run.out.find("\n  [1] rigid"), std::string::npos) << arguments[0];
        EXPECT_EQ(run.out.find("\n  id 9"), std::string::npos) << arguments[0];
    }

    // JSON escapes on its own and keeps the name's characters.
    EXPECT_EQ(Json(RunKvd({"info", path, "--json"}))["blocks"][0]["members"][0]["name"], forged);
    const nlohmann::json check = Json(RunKvd({"check", path, "--json"}));
    std::vector<std::pair<std::string, std::uint64_t>> found;
    for (const nlohmann::json& finding : check["findings"]) {
        found.emplace_back(finding["code"], finding["offset"].get<std::uint64_t>());
    }
    std::uint64_t memberNames = BlockOffset(content, 1) + forged.size();
    for (const std::string& component : content.blocks[0].components) {
        memberNames += component.size();
    }
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::uint64_t>>{{"NAME_HAS_CONTROL", BlockOffset(content, 1)},
                                                                       {"NAME_HAS_CONTROL", memberNames},
                                                                       {"NAME_HAS_CONTROL", memberNames + forged.size()}}));
    EXPECT_EQ(check["findings"][0]["found"], "\"" + forged + "\"");

    // An error names the path escaped too.
    const KvdRun missing = RunKvd({"frame", path + "\r\x1b[2K", "--step", "0"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.err.rfind("kvd frame: " + shownPath + "\\r\\x1b[2K: ", 0), 0u) << missing.err;
}

TEST(Names, AnErrorNamesAPathThatIsNotUtf8AsLatin1) {
    const std::string missing = kvdwriter::MissingPath() + "-\xe9";
    const KvdRun run = RunKvd({"frame", missing, "--step", "0"});
    EXPECT_EQ(run.status, 3);
    ExpectUtf8(run.err, "frame");
    EXPECT_NE(run.err.find("-\xc3\xa9: "), std::string::npos) << run.err;
}

}  // namespace
}  // namespace examinetest
