// kvd plot: a well-formed, reproducible SVG whose panels, labels and curves show the body's motion.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

#include "tests/kvdrun/KvdRun.h"
#include "tests/tools_examine/ExamineFiles.h"
#include "tests/tools_examine/XmlCheck.h"
#include "tools/writer/KvdWriter.h"

namespace examinetest {

using namespace kvdrun;
namespace {

using kvdwriter::Endian;
using kvdwriter::FileContent;
using kvdwriter::TempFile;

std::unique_ptr<XmlElement> Parsed(const std::string& svg) {
    std::string error;
    std::unique_ptr<XmlElement> root = ParseXml(svg, error);
    EXPECT_NE(root, nullptr) << error;
    return root;
}

std::vector<std::string> Texts(const XmlElement& root) {
    std::vector<std::string> texts;
    for (const XmlElement* text : root.All("text")) {
        texts.push_back(text->text);
    }
    return texts;
}

bool Contains(const std::vector<std::string>& texts, const std::string& wanted) {
    return std::find(texts.begin(), texts.end(), wanted) != texts.end();
}

// The points of an SVG path of M and L commands.
std::vector<std::pair<double, double>> PathPoints(const XmlElement& path) {
    std::vector<std::pair<double, double>> points;
    std::istringstream in(path.attributes.at("d"));
    std::string word;
    while (in >> word) {
        double x = 0.0;
        double y = 0.0;
        if (std::sscanf(word.c_str() + 1, "%lf,%lf", &x, &y) == 2) {
            points.emplace_back(x, y);
        }
    }
    return points;
}

// A part turning about z at 40 degrees a step, through two and a half turns.
FileContent Spinning(std::size_t steps = 23) {
    FileContent content;
    content.blocks = {{-10000, "Parts", Pose(), {{"Rotor", 3}}}};
    for (std::size_t k = 0; k < steps; ++k) {
        const float angle = 0.6981317f * static_cast<float>(k);
        content.steps.push_back(
            {0.1f * static_cast<float>(k), {1.0f, 0.0f, 0.0f, std::cos(angle / 2), 0.0f, 0.0f, std::sin(angle / 2)}});
    }
    return content;
}

TEST(XmlCheck, RefusesWhatIsNotWellFormed) {
    std::string error;
    EXPECT_NE(ParseXml("<?xml version=\"1.0\"?>\n<a x=\"1\"><b/>t &amp; &lt;u&gt;</a>\n", error), nullptr) << error;
    for (const char* bad : {"<a><b></a></b>", "<a x=1/>", "<a>&nbsp;</a>", "<a>1 < 2</a>", "<a/><b/>",
                            "<a x=\"1\" x=\"2\"/>", "<a>", "<a x=\"<\"/>", "<a>& b</a>", "text"}) {
        EXPECT_EQ(ParseXml(bad, error), nullptr) << bad;
    }
}

TEST(Plot, WritesAWellFormedSvgOfSixLabelledPanels) {
    const TempFile file(MixedFile(Endian::Big, 9));
    const KvdRun run = RunKvd({"plot", file.Path(), "--body", "7", "--length-unit", "mm"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::unique_ptr<XmlElement> svg = Parsed(run.out);
    ASSERT_NE(svg, nullptr);
    EXPECT_EQ(svg->name, "svg");
    EXPECT_EQ(svg->attributes.at("xmlns"), "http://www.w3.org/2000/svg");
    const std::vector<std::string> texts = Texts(*svg);
    for (const char* label :
         {"x [mm]", "y [mm]", "z [mm]", "a1 (z) [deg]", "a2 (x) [deg]", "a3 (z) [deg]", "time [s]"}) {
        EXPECT_TRUE(Contains(texts, label)) << label;
    }
    // One curve per panel, a point per simulation.
    const std::vector<const XmlElement*> paths = svg->All("path");
    ASSERT_EQ(paths.size(), 6u);
    for (const XmlElement* path : paths) {
        EXPECT_EQ(PathPoints(*path).size(), 8u);
    }
}

TEST(Plot, IsByteForByteReproducibleAndOutWritesTheSame) {
    const TempFile file(MixedFile(Endian::Little, 9));
    const KvdRun first = RunKvd({"plot", file.Path(), "--body", "12"});
    const KvdRun second = RunKvd({"plot", file.Path(), "--body", "12"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, second.out);
    const TempFile out(std::vector<unsigned char>{}, ".svg");
    EXPECT_EQ(RunKvd({"plot", file.Path(), "--body", "12", "--out", out.Path()}).status, 0);
    EXPECT_EQ(ReadFileText(out.Path()), first.out);
}

TEST(Plot, AnglesAreUnwrappedUnlessAskedNotTo) {
    const TempFile file(Spinning());
    const std::unique_ptr<XmlElement> unwrapped = Parsed(RunKvd({"plot", file.Path(), "--body", "3"}).out);
    const std::unique_ptr<XmlElement> wrapped = Parsed(RunKvd({"plot", file.Path(), "--body", "3", "--no-unwrap"}).out);
    ASSERT_NE(unwrapped, nullptr);
    ASSERT_NE(wrapped, nullptr);
    // The turn about z is carried by a3, the last panel; its curve climbs steadily when unwrapped.
    const auto climbs = [](const XmlElement& svg) {
        const std::vector<std::pair<double, double>> points = PathPoints(*svg.All("path").back());
        bool steady = points.size() == 22;
        for (std::size_t k = 1; k < points.size(); ++k) {
            steady = steady && points[k].second < points[k - 1].second;
        }
        return steady;
    };
    EXPECT_TRUE(climbs(*unwrapped));
    EXPECT_FALSE(climbs(*wrapped));
    // Two and a half turns reach 880 degrees; wrapped angles stay within a half turn.
    EXPECT_TRUE(Contains(Texts(*unwrapped), "800"));
    EXPECT_FALSE(Contains(Texts(*wrapped), "800"));
}

TEST(Plot, ASimulationWithoutTheBodyBreaksTheCurve) {
    FileContent content = Spinning(8);
    content.steps[4].time = std::numeric_limits<float>::quiet_NaN();  // never found by time
    const TempFile file(content);
    const std::unique_ptr<XmlElement> svg = Parsed(RunKvd({"plot", file.Path(), "--body", "3"}).out);
    ASSERT_NE(svg, nullptr);
    const std::vector<const XmlElement*> paths = svg->All("path");
    ASSERT_EQ(paths.size(), 12u);
    EXPECT_EQ(PathPoints(*paths[0]).size(), 3u);
    EXPECT_EQ(PathPoints(*paths[1]).size(), 3u);
}

TEST(Plot, LongFilesAreDrawnFromBucketExtremesThatKeepEveryPeak) {
    FileContent content;
    content.blocks = {{-10000, "Parts", {"x", "y", "z"}, {{"P", 1}}}};
    for (std::size_t k = 0; k < 20001; ++k) {
        const float x = k == 12345 ? 50.0f : std::sin(0.001f * static_cast<float>(k));
        content.steps.push_back({0.001f * static_cast<float>(k), {x, 0.0f, 0.0f}});
    }
    const TempFile file(content);
    const KvdRun run = RunKvd({"plot", file.Path(), "--body", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::unique_ptr<XmlElement> svg = Parsed(run.out);
    ASSERT_NE(svg, nullptr);
    const std::vector<std::pair<double, double>> x = PathPoints(*svg->All("path").front());
    EXPECT_LE(x.size(), 4000u);
    EXPECT_GE(x.size(), 1000u);
    // The spike is the topmost point of the x panel, and its axis reaches it.
    double top = 1e9;
    for (const auto& point : x) {
        top = std::min(top, point.second);
    }
    EXPECT_TRUE(Contains(Texts(*svg), "50")) << "the axis stops short of the spike";
    EXPECT_LT(top, 90.0);
}

// A part sliding along x by 0.01 file units in each 0.1 of time, from 0 at the reference step to 0.1 at time 1.
FileContent Sliding() {
    FileContent content;
    content.blocks = {{-10000, "Parts", Pose(), {{"Slider", 5}}}};
    for (std::size_t k = 0; k <= 10; ++k) {
        content.steps.push_back(
            {0.1f * static_cast<float>(k), {0.01f * static_cast<float>(k), 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f}});
    }
    return content;
}

TEST(Plot, ScalesMultiplyTheValuesAndTheAxesNameTheUnitTheyAreIn) {
    const TempFile file(Sliding());
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> texts;     // labels and ticks drawn
        std::vector<std::string> notTexts;  // ticks of values in another unit
    } cases[] = {
        {{}, {"x [file units]", "time [s]", "0.10", "1.0"}, {"100", "1000"}},
        {{"--length-unit", "m"}, {"x [m]", "0.10"}, {"100"}},
        {{"--length-scale", "1000", "--length-unit", "mm"}, {"x [mm]", "100", "time [s]", "1.0"}, {"0.10", "1000"}},
        {{"--time-scale", "1000", "--time-unit", "ms"}, {"time [ms]", "1000", "x [file units]", "0.10"}, {"100"}},
        {{"--length-scale", "1000"}, {"x [file units / 1000]", "100"}, {"0.10"}},
        {{"--time-scale", "0.5"}, {"time [s / 0.5]", "0.5"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"plot", file.Path(), "--body", "5"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const KvdRun run = RunKvd(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::unique_ptr<XmlElement> svg = Parsed(run.out);
        ASSERT_NE(svg, nullptr);
        const std::vector<std::string> texts = Texts(*svg);
        for (const std::string& wanted : c.texts) {
            EXPECT_TRUE(Contains(texts, wanted)) << wanted << " with " << testing::PrintToString(c.options);
        }
        for (const std::string& unwanted : c.notTexts) {
            EXPECT_FALSE(Contains(texts, unwanted)) << unwanted << " with " << testing::PrintToString(c.options);
        }
    }
    for (const char* scale : {"0", "-1000", "nan", "inf", "x"}) {
        EXPECT_EQ(RunKvd({"plot", file.Path(), "--body", "5", "--length-scale", scale}).status, 2) << scale;
        EXPECT_EQ(RunKvd({"plot", file.Path(), "--body", "5", "--time-scale", scale}).status, 2) << scale;
    }
}

// The output's extension, or --format, chooses the format; any other extension is refused before
// anything is written.
TEST(Plot, WritesAPngOrAnSvgAsTheOutputIsNamedAndRefusesOtherNames) {
    const TempFile file(Sliding());
#ifdef KVD_PLOT_PNG
    const int pngStatus = 0;
    const std::string png = "\x89PNG\r\n\x1a\n";
#else
    const int pngStatus = 2;  // a kvd built without its renderer refuses every PNG
    const std::string png;
#endif
    const struct {
        const char* suffix;
        std::vector<std::string> options;
        int status;
        std::string starts;  // the output's first bytes; empty: no output is written
    } cases[] = {
        {".png", {}, pngStatus, png},
        {".PNG", {}, pngStatus, png},
        {".svg", {}, 0, "<?xml"},
        {".jpg", {}, 2, ""},
        {".svg.gz", {}, 2, ""},
        {".jpg", {"--format", "png"}, pngStatus, png},
        {".png", {"--format", "svg"}, 0, "<?xml"},
        {".png", {"--format", "gif"}, 2, ""},
    };
    for (const auto& c : cases) {
        const std::string out = kvdwriter::MissingPath() + c.suffix;
        std::vector<std::string> arguments = {"plot", file.Path(), "--body", "5", "-o", out};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const KvdRun run = RunKvd(arguments);
        EXPECT_EQ(run.status, c.status) << c.suffix << "\n" << run.err;
        if (c.starts.empty()) {
            EXPECT_FALSE(std::filesystem::exists(out)) << c.suffix;
            continue;
        }
        const std::string written = ReadFileText(out);
        EXPECT_GT(written.size(), 1000u) << c.suffix;
        EXPECT_EQ(written.substr(0, c.starts.size()), c.starts) << c.suffix;
        std::filesystem::remove(out);
    }
    const KvdRun refused = RunKvd({"plot", file.Path(), "--body", "5", "-o", "curves.jpg"});
    EXPECT_NE(refused.err.find("kvd plot: curves.jpg: the extension '.jpg' names no format"), std::string::npos)
        << refused.err;
}

TEST(Plot, FileNamesWithMarkupStayText) {
    const TempFile file(kvdwriter::Build(MixedFile()), "<&'\">.Kvd");
    const KvdRun run = RunKvd({"plot", file.Path(), "--body", "8", "--length-unit", "<m&m>"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::unique_ptr<XmlElement> svg = Parsed(run.out);
    ASSERT_NE(svg, nullptr);
    EXPECT_TRUE(Contains(Texts(*svg), "x [<m&m>]"));
}

TEST(Plot, RefusesWhatItCannotDraw) {
    const TempFile file(MixedFile());
    EXPECT_EQ(RunKvd({"plot", file.Path()}).status, 2);
    EXPECT_EQ(RunKvd({"plot", file.Path(), "--body", "40"}).status, 2);  // a passed block's member
    EXPECT_EQ(RunKvd({"plot", file.Path(), "--body", "7", "--kind", "flexible"}).status, 2);
    EXPECT_EQ(RunKvd({"plot", kvdwriter::MissingPath(), "--body", "7"}).status, 3);
}

}  // namespace
}  // namespace examinetest
