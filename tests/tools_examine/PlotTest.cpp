// kvd plot: a well-formed, reproducible SVG whose panels, labels and curves show the body's motion.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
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

// Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function that returns
// void. Malformed input therefore records a failure and still returns null, so a caller asserts
// the result non-null before dereferencing it.
std::unique_ptr<XmlElement> Parsed(const std::string& svg) {
    std::string error;
    std::unique_ptr<XmlElement> root = ParseXml(svg, error);
    EXPECT_NE(root, nullptr) << error;
    return root;
}

// Copies the strings, so the result may outlive the parsed tree.
std::vector<std::string> Texts(const XmlElement& root) {
    std::vector<std::string> texts;
    for (const XmlElement* text : root.All("text")) {
        texts.push_back(text->text);
    }
    return texts;
}

// Compares whole strings, not substrings. The checks for missing ticks rely on this: a drawn
// "1000" does not count as "100", nor "0.10" as "0.1".
bool Contains(const std::vector<std::string>& texts, const std::string& wanted) {
    return std::find(texts.begin(), texts.end(), wanted) != texts.end();
}

// The points of an SVG path of M and L commands.
std::vector<std::pair<double, double>> PathPoints(const XmlElement& path) {
    std::vector<std::pair<double, double>> points;
    // A path without a "d" attribute throws std::out_of_range here and fails the running test.
    std::istringstream in(path.attributes.at("d"));
    std::string word;
    while (in >> word) {
        double x = 0.0;
        double y = 0.0;
        // Words are split at white space, and the +1 steps over the command letter, so
        // "L12.50,30.00" gives (12.5, 30). A word that does not yield both numbers adds no point,
        // which means a path in any other notation shows up as a wrong point count in the callers.
        if (std::sscanf(word.c_str() + 1, "%lf,%lf", &x, &y) == 2) {
            points.emplace_back(x, y);
        }
    }
    return points;
}

// A part turning about z at 40 degrees a step, through two and a half turns.
FileContent Spinning(std::size_t steps = 23) {
    // 0.6981317 is 40 degrees in radians. The last of the default 23 steps has k = 22 and so
    // stands at 880 degrees, at time 2.2. The values are x, y, z and then a quaternion with its
    // scalar part first, which is why it is built from half the angle. A turn about z leaves its
    // two middle components zero.
    FileContent content;
    content.blocks = {{-10000, "Parts", Pose(), {{"Rotor", 3}}}};
    for (std::size_t k = 0; k < steps; ++k) {
        const float angle = 0.6981317f * static_cast<float>(k);
        content.steps.push_back(
            {0.1f * static_cast<float>(k), {1.0f, 0.0f, 0.0f, std::cos(angle / 2), 0.0f, 0.0f, std::sin(angle / 2)}});
    }
    return content;
}

// The plot tests lean on this parser to judge the SVG, so it is tested by itself first. One
// document with a declaration, an empty element and escaped characters must pass. The refused ones
// break one rule each, among them crossed tags, an unquoted or repeated attribute, an entity XML
// does not define, a bare < or &, a second root and an unclosed element.
TEST(XmlCheck, RefusesWhatIsNotWellFormed) {
    std::string error;
    EXPECT_NE(ParseXml("<?xml version=\"1.0\"?>\n<a x=\"1\"><b/>t &amp; &lt;u&gt;</a>\n", error), nullptr) << error;
    for (const char* bad : {"<a><b></a></b>", "<a x=1/>", "<a>&nbsp;</a>", "<a>1 < 2</a>", "<a/><b/>",
                            "<a x=\"1\" x=\"2\"/>", "<a>", "<a x=\"<\"/>", "<a>& b</a>", "text"}) {
        // The parser must hand back null, not a partial tree, since Parsed judges only by the
        // pointer.
        EXPECT_EQ(ParseXml(bad, error), nullptr) << bad;
    }
}

// Body 7 has no modal panels, so the six motion panels are the whole plot. The unit given for
// lengths must appear on x, y and z only, while the angles stay in degrees and the time in
// seconds.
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
        // The first step of a file is its reference and is not drawn, so a curve has one point
        // fewer than the file has steps: 8 here, as Spinning's 23 steps give 22 points below.
        EXPECT_EQ(PathPoints(*path).size(), 8u);
    }
}

TEST(Plot, AFlexibleBodyGetsAPanelPerModeInModeOrder) {
    const TempFile file(MixedFile(Endian::Little, 9));
    const KvdRun run = RunKvd({"plot", file.Path(), "--body", "12"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::unique_ptr<XmlElement> svg = Parsed(run.out);
    ASSERT_NE(svg, nullptr);
    std::vector<std::string> modes;
    for (const std::string& text : Texts(*svg)) {
        // A mode label is a q followed directly by a digit, which keeps other texts that begin
        // with q out of the list. The cast is needed because std::isdigit is undefined for
        // negative char values.
        if (text.size() > 1 && text[0] == 'q' && std::isdigit(static_cast<unsigned char>(text[1])) != 0) {
            modes.push_back(text);
        }
    }
    // The order is by mode number. Sorting the labels as text would put q12 before q3.
    EXPECT_EQ(modes, (std::vector<std::string>{"q1", "q3", "q12"}));
    const std::vector<const XmlElement*> paths = svg->All("path");
    // Six motion panels and one for each of the three modes.
    ASSERT_EQ(paths.size(), 9u);
    for (const XmlElement* path : paths) {
        EXPECT_EQ(PathPoints(*path).size(), 8u);
    }
    // The panels fill the document: it grows by three panels.
    EXPECT_EQ(svg->attributes.at("height"), "1218.00");
}

TEST(Plot, SeveralFilesAreOverlaidWithALegendOfTheirNames) {
    const TempFile first(kvdwriter::Build(MixedFile(Endian::Little, 9)), "first.Kvd");
    const TempFile second(kvdwriter::Build(MixedFile(Endian::Big, 5)), "second.Kvd");
    const KvdRun run = RunKvd({"plot", first.Path(), second.Path(), "--body", "12"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::unique_ptr<XmlElement> svg = Parsed(run.out);
    ASSERT_NE(svg, nullptr);
    const std::vector<std::string> texts = Texts(*svg);
    // The names are read back from the paths, so the check holds whatever file name TempFile
    // settles on.
    const std::string firstName = std::filesystem::path(first.Path()).filename().string();
    const std::string secondName = std::filesystem::path(second.Path()).filename().string();
    EXPECT_TRUE(Contains(texts, firstName));
    EXPECT_TRUE(Contains(texts, secondName));
    EXPECT_TRUE(Contains(texts, "flexible body 12 in 2 runs"));
    // Each of the nine panels holds both curves, a point per simulation of each file, in the run's colour.
    const std::vector<const XmlElement*> paths = svg->All("path");
    ASSERT_EQ(paths.size(), 18u);
    // The paths come panel by panel, and within a panel in the order of the files. Index p is thus
    // the first file's curve and p + 1 the second's, for 9 panels of 2 curves. The first file must
    // keep one colour through all panels, or the legend could not stand for it.
    for (std::size_t p = 0; p < paths.size(); p += 2) {
        EXPECT_EQ(PathPoints(*paths[p]).size(), 8u);
        EXPECT_EQ(PathPoints(*paths[p + 1]).size(), 4u);
        EXPECT_NE(paths[p]->attributes.at("stroke"), paths[p + 1]->attributes.at("stroke"));
        EXPECT_EQ(paths[p]->attributes.at("stroke"), paths[0]->attributes.at("stroke"));
    }
}

TEST(Plot, IsByteForByteReproducibleAndOutWritesTheSame) {
    const TempFile file(MixedFile(Endian::Little, 9));
    const KvdRun first = RunKvd({"plot", file.Path(), "--body", "12"});
    const KvdRun second = RunKvd({"plot", file.Path(), "--body", "12"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, second.out);
    // The target exists already, with no content, so --out must replace a file that is there and
    // not only create a new one.
    const TempFile out(std::vector<unsigned char>{}, ".svg");
    EXPECT_EQ(RunKvd({"plot", file.Path(), "--body", "12", "--out", out.Path()}).status, 0);
    // Comparing with the standard output of the earlier run ties both ways of writing to the same
    // bytes.
    EXPECT_EQ(ReadFileText(out.Path()), first.out);
}

// The same file is drawn twice, once with --no-unwrap. At 40 degrees a step the angle passes 180
// between k = 4 (160) and k = 5 (200). Wrapped, the latter becomes -160 and the curve drops;
// unwrapped, it goes on to 880.
TEST(Plot, AnglesAreUnwrappedUnlessAskedNotTo) {
    const TempFile file(Spinning());
    const std::unique_ptr<XmlElement> unwrapped = Parsed(RunKvd({"plot", file.Path(), "--body", "3"}).out);
    const std::unique_ptr<XmlElement> wrapped = Parsed(RunKvd({"plot", file.Path(), "--body", "3", "--no-unwrap"}).out);
    ASSERT_NE(unwrapped, nullptr);
    ASSERT_NE(wrapped, nullptr);
    // The turn about z is carried by a3, the last panel; its curve climbs steadily when unwrapped.
    const auto climbs = [](const XmlElement& svg) {
        const std::vector<std::pair<double, double>> points = PathPoints(*svg.All("path").back());
        // The count belongs to the verdict: with no point or a single one the loop below would
        // never run, and an empty curve would pass as a steady climb.
        bool steady = points.size() == 22;
        for (std::size_t k = 1; k < points.size(); ++k) {
            // SVG's y axis points down, so a rising value means a falling y.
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
    // Step 0 is the reference, so steps 1 to 7 are asked for and step 4 is not found. What remains
    // is 1, 2, 3 and 5, 6, 7: two paths of three points each, not one line drawn across the gap.
    content.steps[4].time = std::numeric_limits<float>::quiet_NaN();  // never found by time
    const TempFile file(content);
    const std::unique_ptr<XmlElement> svg = Parsed(RunKvd({"plot", file.Path(), "--body", "3"}).out);
    ASSERT_NE(svg, nullptr);
    const std::vector<const XmlElement*> paths = svg->All("path");
    // Two pieces in each of the six panels. The two of the first panel come first in the document.
    ASSERT_EQ(paths.size(), 12u);
    EXPECT_EQ(PathPoints(*paths[0]).size(), 3u);
    EXPECT_EQ(PathPoints(*paths[1]).size(), 3u);
}

TEST(Plot, LongFilesAreDrawnFromBucketExtremesThatKeepEveryPeak) {
    FileContent content;
    content.blocks = {{-10000, "Parts", {"x", "y", "z"}, {{"P", 1}}}};
    // The curve is a sine between -1 and 1 with a single step of 50 at k = 12345. Drawing every
    // n-th point would most likely miss that step, while keeping the extremes of each bucket
    // cannot.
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
    // The upper bound shows that the 20000 simulations were thinned out, the lower one that enough
    // points are left to carry the shape of the curve.
    EXPECT_LE(x.size(), 4000u);
    EXPECT_GE(x.size(), 1000u);
    // The spike is the topmost point of the x panel, and its axis reaches it.
    double top = 1e9;
    for (const auto& point : x) {
        // The smallest y is the highest point on the page.
        top = std::min(top, point.second);
    }
    EXPECT_TRUE(Contains(Texts(*svg), "50")) << "the axis stops short of the spike";
    // In the SVG's own units, measured from the top of the document: the spike has to reach the
    // upper part of the first panel and not be cut off.
    EXPECT_LT(top, 90.0);
}

// A part sliding along x by 0.01 file units in each 0.1 of time, from 0 at the reference step to 0.1 at time 1.
FileContent Sliding() {
    FileContent content;
    content.blocks = {{-10000, "Parts", Pose(), {{"Slider", 5}}}};
    // Eleven steps, k = 0 to 10, since both ends are included. The last one puts x at 0.1 and time
    // at 1.0, the values the tick checks below are built on.
    for (std::size_t k = 0; k <= 10; ++k) {
        content.steps.push_back(
            {0.1f * static_cast<float>(k), {0.01f * static_cast<float>(k), 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f}});
    }
    return content;
}

TEST(Plot, ScalesMultiplyTheValuesAndTheAxesNameTheUnitTheyAreIn) {
    const TempFile file(Sliding());
    // A scale multiplies the values, and a unit only names them. So "m" alone keeps the tick 0.10,
    // while 1000 with "mm" turns 0.1 into 100. A scale without a unit is shown as a divisor in the
    // label, as in "file units / 1000", so that the reader can get back to the file's values. Time
    // follows the same rules with seconds as its default: 1.0 times 0.5 gives the tick 0.5.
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
        // The factor as kvd writes every number: the shortest text that reads back to it.
        {{"--length-scale", "0.1234567891"}, {"x [file units / 0.1234567891]"}, {"x [file units / 0.123456789]"}},
        {{"--time-scale", "123456789012"}, {"time [s / 123456789012]"}, {"time [s / 1.23456789e+11]"}},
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
            // The options are printed because all cases share this line, and a failure would not
            // otherwise tell which one it was.
            EXPECT_TRUE(Contains(texts, wanted)) << wanted << " with " << testing::PrintToString(c.options);
        }
        for (const std::string& unwanted : c.notTexts) {
            EXPECT_FALSE(Contains(texts, unwanted)) << unwanted << " with " << testing::PrintToString(c.options);
        }
    }
    // A scale must be a finite number above zero. Zero, a negative number, nan, inf and text that
    // is no number are each refused with status 2, for lengths and for times.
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
    // The eight-byte signature every PNG file starts with. The escape \x89 ends before the P
    // because P is not a hexadecimal digit.
    const std::string png = "\x89PNG\r\n\x1a\n";
#else
    const int pngStatus = 2;  // a kvd built without its renderer refuses every PNG
    // Left empty so that the PNG cases take the branch below that expects no file at all.
    const std::string png;
#endif
    // The extension is matched without regard to case, and only the last one counts, so ".svg.gz"
    // is refused. --format overrides the extension both ways: ".jpg" with png is written as a PNG,
    // and ".png" with svg holds SVG text. An unknown format is refused even when the extension is
    // a good one.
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
        // Nothing exists at this path beforehand, so a file found there afterwards was written by
        // this run.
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
        // The size rules out an output that stops right after its first bytes, which the next
        // check alone would accept.
        EXPECT_GT(written.size(), 1000u) << c.suffix;
        EXPECT_EQ(written.substr(0, c.starts.size()), c.starts) << c.suffix;
        // No TempFile owns this output, so the test deletes it itself.
        std::filesystem::remove(out);
    }
    // The message must repeat the name as it was typed and quote the extension that was not
    // recognised.
    const KvdRun refused = RunKvd({"plot", file.Path(), "--body", "5", "-o", "curves.jpg"});
    EXPECT_NE(refused.err.find("kvd plot: curves.jpg: the extension '.jpg' names no format"), std::string::npos)
        << refused.err;
}

// Rigid parts 5 and 6, flexible body 12 with modes 1 and 2, and flexible body 5 with mode 3, each sliding
// along x at its own pace and its modes growing at their own, times the factor; time 0.1 a step, 11 steps.
FileContent SeveralBodies(float factor = 1.0f) {
    // A mode is a channel named "q/1" after the seven pose channels of its body, and its panel is
    // labelled "q1". The two flexible bodies share no mode, so each modal panel holds curves of
    // one body only.
    std::vector<std::string> beam = Pose();
    beam.insert(beam.end(), {"q/1", "q/2"});
    std::vector<std::string> arm = Pose();
    arm.push_back("q/3");
    FileContent content;
    content.blocks = {{-10000, "Parts", Pose(), {{"Slider", 5}, {"Pusher", 6}}},
                      {-8500, "Beam", beam, {{"BeamRef", 12}}},
                      {-8500, "Arm", arm, {{"ArmRef", 5}}}};
    for (std::size_t k = 0; k <= 10; ++k) {
        // With factor 1, s reaches 10 at the last step. Rigid part 5 then stands at x = 0.1, part
        // 6 at -0.2, flexible body 12 at 0.3 with modes 1 and -1, and flexible body 5 at 0.5 with
        // mode 2. The expected end values further down are these times the file's factor.
        const float s = factor * static_cast<float>(k);
        const auto pose = [](float x) { return std::vector<float>{x, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f}; };
        // A step's values are one flat row in the order of the blocks, their members and their
        // channels: parts 5 and 6, body 12 with its two modes, then body 5 with its one. That
        // makes 4 * 7 + 3 = 31 values, and changing a block above means changing this order too.
        std::vector<float> values = pose(0.01f * s);
        for (const auto& more : {pose(-0.02f * s), pose(0.03f * s)}) {
            values.insert(values.end(), more.begin(), more.end());
        }
        values.insert(values.end(), {0.1f * s, -0.1f * s});
        const std::vector<float> armPose = pose(0.05f * s);
        values.insert(values.end(), armPose.begin(), armPose.end());
        values.push_back(0.2f * s);
        content.steps.push_back({0.1f * static_cast<float>(k), values});
    }
    return content;
}

// A curve as drawn: its stroke and its points' values, read back through the panel's tick labels.
struct DrawnCurve {
    std::string stroke;  // with its dash pattern
    std::vector<double> values;
};

struct DrawnPanel {
    std::string label;
    std::vector<DrawnCurve> curves;
};

// The panels in order: the groups with a frame, each with its rotated label, value ticks and curves.
std::vector<DrawnPanel> DrawnPanels(const XmlElement& svg) {
    std::vector<DrawnPanel> panels;
    // Walks the direct children only, so each top-level group counts once. A group with a rect is
    // a panel; Legend takes those without one.
    for (const std::unique_ptr<XmlElement>& group : svg.children) {
        if (group->name != "g" || group->All("rect").empty()) {
            continue;
        }
        DrawnPanel panel;
        std::vector<std::pair<double, double>> ticks;  // pixel, value
        for (const XmlElement* text : group->All("text")) {
            // The rotated text is tested first, so the axis label is never read as a tick. Among
            // the others, only those anchored at their end are value ticks; the rest, such as the
            // time ticks, are passed over.
            if (text->attributes.count("transform") != 0) {
                panel.label = text->text;
            } else if (text->attributes.count("text-anchor") != 0 && text->attributes.at("text-anchor") == "end") {
                // The label's baseline sits 4 units below the height it marks, so 4 is taken off
                // to get the pixel of the value.
                ticks.emplace_back(std::stod(text->attributes.at("y")) - 4.0, std::stod(text->text));
            }
        }
        // Each path counts as a curve of its own, so this suits only files without gaps, where no
        // curve is broken into pieces.
        for (const XmlElement* path : group->All("path")) {
            const auto dash = path->attributes.find("stroke-dasharray");
            DrawnCurve curve{path->attributes.at("stroke") + (dash != path->attributes.end() ? " " + dash->second : ""),
                             {}};
            for (const auto& point : PathPoints(*path)) {
                // Turns a pixel into a value along the line through the first and last ticks. With
                // 0 at pixel 200 and 0.10 at pixel 100, a point at 150 has the share 0.5 and the
                // value 0.05. It needs two ticks at different heights; their order does not
                // matter, and points beyond them are extrapolated.
                const double share = (point.second - ticks.front().first) / (ticks.back().first - ticks.front().first);
                curve.values.push_back(ticks.front().second + share * (ticks.back().second - ticks.front().second));
            }
            panel.curves.push_back(curve);
        }
        panels.push_back(panel);
    }
    return panels;
}

// The legend's entries and the stroke of each with its dash pattern, in order.
std::vector<std::pair<std::string, std::string>> Legend(const XmlElement& svg) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::unique_ptr<XmlElement>& group : svg.children) {
        if (group->name == "g" && group->All("rect").empty()) {
            const std::vector<const XmlElement*> lines = group->All("line");
            const std::vector<const XmlElement*> texts = group->All("text");
            // Line and text are paired by position. A plot without a legend gives an empty list,
            // which the test below takes to mean a single curve.
            for (std::size_t k = 0; k < lines.size() && k < texts.size(); ++k) {
                const auto dash = lines[k]->attributes.find("stroke-dasharray");
                entries.emplace_back(
                    texts[k]->text,
                    lines[k]->attributes.at("stroke") + (dash != lines[k]->attributes.end() ? " " + dash->second : ""));
            }
        }
    }
    return entries;
}

// Every asked body of every file is a curve of its own in the same panels; modal panels hold the flexible
// bodies' curves only.
TEST(Plot, EveryAskedBodyOfEveryFileIsACurveOfItsOwn) {
    const TempFile first(kvdwriter::Build(SeveralBodies()), "first.Kvd");
    // The factors 2 and 3 make the same body end at different values in each file, so a curve
    // drawn from the wrong file is noticed.
    const TempFile second(kvdwriter::Build(SeveralBodies(2.0f)), "second.Kvd");
    const TempFile third(kvdwriter::Build(SeveralBodies(3.0f)), "third.Kvd");
    const std::string a = std::filesystem::path(first.Path()).filename().string();
    const std::string b = std::filesystem::path(second.Path()).filename().string();
    const std::string c3 = std::filesystem::path(third.Path()).filename().string();
    // The drawn curve of a series in a panel: its last value, at time 1.
    struct Drawn {
        std::string panel;
        std::vector<std::pair<std::size_t, double>> last;  // legend entry (0 without a legend), last value
    };
    // The legend names only what differs: the bodies for one file, the files for one body, "file:
    // body" when both vary, and nothing for a single curve. Its order is by file, then by the ids
    // as asked, a rigid part before the flexible body of the same id. The entry numbers in drawn
    // count along that order, so in the last case 2, 5 and 8 are part 6 in the three files.
    const struct {
        std::vector<std::string> arguments;  // after the files
        std::size_t files;
        std::string title;
        std::vector<std::string> legend;
        std::vector<std::string> modes;  // the modal panels' labels
        std::vector<Drawn> drawn;
    } cases[] = {
        {{"--body", "5", "--body", "6", "--kind", "rigid"},
         1,
         "rigid parts 5 and 6 of " + a,
         {"rigid part 5", "rigid part 6"},
         {},
         {{"x [file units]", {{0, 0.1}, {1, -0.2}}}}},
        {{"--body", "6", "--body", "12"},
         1,
         "rigid part 6, flexible body 12 of " + a,
         {"rigid part 6", "flexible body 12"},
         {"q1", "q2"},
         {{"x [file units]", {{0, -0.2}, {1, 0.3}}}, {"q1", {{1, 1.0}}}, {"q2", {{1, -1.0}}}}},
        {{"--body", "5", "--kind", "flexible"},
         1,
         "flexible body 5 of " + a,
         {},
         {"q3"},
         {{"x [file units]", {{0, 0.5}}}, {"q3", {{0, 2.0}}}}},
        // Without --kind an id names both its rigid part and its flexible body; an id given twice is drawn once.
        {{"--body", "5", "--body", "5"},
         1,
         "rigid part 5, flexible body 5 of " + a,
         {"rigid part 5", "flexible body 5"},
         {"q3"},
         {{"x [file units]", {{0, 0.1}, {1, 0.5}}}, {"q3", {{1, 2.0}}}}},
        {{"--body", "12"},
         2,
         "flexible body 12 in 2 runs",
         {a, b},
         {"q1", "q2"},
         {{"x [file units]", {{0, 0.3}, {1, 0.6}}}, {"q2", {{0, -1.0}, {1, -2.0}}}}},
        {{"--body", "6", "--body", "12"},
         2,
         "rigid part 6, flexible body 12 in 2 runs",
         {a + ": rigid part 6", a + ": flexible body 12", b + ": rigid part 6", b + ": flexible body 12"},
         {"q1", "q2"},
         {{"x [file units]", {{0, -0.2}, {1, 0.3}, {2, -0.4}, {3, 0.6}}}, {"q1", {{1, 1.0}, {3, 2.0}}}}},
        // Nine curves: the palette's eight colours, and the first again with a dash.
        {{"--body", "5", "--body", "6"},
         3,
         "rigid parts 5 and 6, flexible body 5 in 3 runs",
         {a + ": rigid part 5", a + ": flexible body 5", a + ": rigid part 6", b + ": rigid part 5",
          b + ": flexible body 5", b + ": rigid part 6", c3 + ": rigid part 5", c3 + ": flexible body 5",
          c3 + ": rigid part 6"},
         {"q3"},
         {{"x [file units]", {{2, -0.2}, {5, -0.4}, {8, -0.6}}}, {"q3", {{1, 2.0}, {4, 4.0}, {7, 6.0}}}}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"plot", first.Path(), second.Path(), third.Path()};
        // Keeps "plot" and the first c.files paths, so one file leaves two arguments. It must come
        // before the case's own arguments are added.
        arguments.resize(1 + c.files);
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const std::string name = testing::PrintToString(c.arguments) + " of " + std::to_string(c.files);
        const KvdRun run = RunKvd(arguments);
        ASSERT_EQ(run.status, 0) << name << "\n" << run.err;
        const std::unique_ptr<XmlElement> svg = Parsed(run.out);
        ASSERT_NE(svg, nullptr);
        EXPECT_TRUE(Contains(Texts(*svg), c.title)) << name;
        const std::vector<std::pair<std::string, std::string>> legend = Legend(*svg);
        std::vector<std::string> entries;
        // A set drops duplicates, so equal sizes below prove that no two entries share both colour
        // and dash.
        std::set<std::string> strokes;
        for (const auto& [entry, stroke] : legend) {
            entries.push_back(entry);
            strokes.insert(stroke);
        }
        EXPECT_EQ(entries, c.legend) << name;
        EXPECT_EQ(strokes.size(), legend.size()) << name << ": a colour, or past the palette a dash, per curve";
        const std::vector<DrawnPanel> panels = DrawnPanels(*svg);
        std::vector<std::string> modes;
        // The first six panels are the motion; whatever follows is modal.
        for (std::size_t p = 6; p < panels.size(); ++p) {
            modes.push_back(panels[p].label);
        }
        EXPECT_EQ(modes, c.modes) << name;
        // Every series has a curve of ten points in each of the six motion panels.
        const std::size_t series = std::max<std::size_t>(1, c.legend.size());
        for (std::size_t p = 0; p < 6 && p < panels.size(); ++p) {
            ASSERT_EQ(panels[p].curves.size(), series) << name << " " << panels[p].label;
            for (const DrawnCurve& curve : panels[p].curves) {
                EXPECT_EQ(curve.values.size(), 10u) << name << " " << panels[p].label;
            }
        }
        for (const Drawn& wanted : c.drawn) {
            const auto panel = std::find_if(panels.begin(), panels.end(),
                                            [&](const DrawnPanel& one) { return one.label == wanted.panel; });
            ASSERT_NE(panel, panels.end()) << name << " " << wanted.panel;
            // Only modal panels are counted here, because they leave out the rigid parts. The
            // motion panels hold every series and were counted above, and a case may list just
            // some of them.
            if (panel - panels.begin() >= 6) {
                EXPECT_EQ(panel->curves.size(), wanted.last.size()) << name << " " << wanted.panel;
            }
            for (const auto& [entry, last] : wanted.last) {
                // The legend's stroke is the only link between an entry and its curve, so this
                // also checks that the legend shows the right colour and dash.
                const std::string stroke = legend.empty() ? panel->curves.front().stroke : legend[entry].second;
                const auto curve = std::find_if(panel->curves.begin(), panel->curves.end(),
                                                [&](const DrawnCurve& one) { return one.stroke == stroke; });
                ASSERT_NE(curve, panel->curves.end()) << name << " " << wanted.panel << " " << entry;
                ASSERT_EQ(curve->values.size(), 10u) << name << " " << wanted.panel << " " << entry;
                // Values read back from rounded pixels are not exact, so 1% of the end value is
                // allowed. The absolute value keeps the tolerance positive for curves that go
                // down.
                EXPECT_NEAR(curve->values.back(), last, 0.01 * std::fabs(last)) << name << " " << wanted.panel;
                // The first point drawn is step 1, not the reference, so it holds a tenth of the
                // end value: 0.03 for a curve that ends at 0.3.
                EXPECT_NEAR(curve->values.front(), last / 10.0, 0.01 * std::fabs(last)) << name << " " << wanted.panel;
            }
        }
    }
}

// Every file must hold every asked body, of the kind the first one's is; the first file without one is named
// with the body, and nothing is written.
TEST(Plot, RefusesAFileWithoutAnAskedBody) {
    const TempFile flexibleTwelve(MixedFile(Endian::Little, 9));
    FileContent rigidTwelve;
    rigidTwelve.blocks = {{-10000, "Parts", Pose(), {{"Twelve", 12}}}};
    // Spinning's steps fit here because both files have one block with a single body and the same
    // seven channels.
    rigidTwelve.steps = Spinning(3).steps;
    const TempFile other(rigidTwelve);
    const TempFile without(Spinning(3));
    const TempFile several(SeveralBodies());
    // Without --kind, the first file settles the kind. If the other file has the id only as the
    // other kind, the message names the kind that is missing; if it has the id in neither, it
    // names both. With --kind, only that kind is named. In the last case the first file itself
    // lacks the body.
    const struct {
        const TempFile* first;
        const TempFile* refused;
        std::vector<std::string> bodies;
        std::string message;
    } cases[] = {
        {&flexibleTwelve, &other, {"--body", "12"}, "has no flexible body 12"},
        {&flexibleTwelve, &without, {"--body", "12"}, "has no rigid part or flexible body 12"},
        {&several, &flexibleTwelve, {"--body", "12", "--body", "6"}, "has no rigid part or flexible body 6"},
        {&several, &flexibleTwelve, {"--body", "12", "--body", "5", "--kind", "flexible"}, "has no flexible body 5"},
        {&several, &several, {"--body", "6", "--kind", "flexible"}, "has no flexible body 6"},
    };
    for (const auto& c : cases) {
        const std::string out = kvdwriter::MissingPath() + ".svg";
        std::vector<std::string> arguments = {"plot", c.first->Path(), c.refused->Path(), "-o", out};
        arguments.insert(arguments.end(), c.bodies.begin(), c.bodies.end());
        const KvdRun run = RunKvd(arguments);
        EXPECT_EQ(run.status, 2) << c.message;
        // The closing newline is part of the search, so the message must end right after the
        // body's number.
        EXPECT_NE(run.err.find("kvd plot: " + c.refused->Path() + ": " + c.message + "\n"), std::string::npos)
            << run.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.message;
    }
}

TEST(Plot, FileNamesWithMarkupStayText) {
    // The file name appears in the title, so its markup characters must be escaped or the SVG
    // would not parse at all.
    const TempFile file(kvdwriter::Build(MixedFile()), "<&'\">.Kvd");
    const KvdRun run = RunKvd({"plot", file.Path(), "--body", "8", "--length-unit", "<m&m>"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::unique_ptr<XmlElement> svg = Parsed(run.out);
    ASSERT_NE(svg, nullptr);
    // The parser has turned the entities back into characters, so the label must equal the unit
    // exactly as it was given.
    EXPECT_TRUE(Contains(Texts(*svg), "x [<m&m>]"));
}

// Status 2 stands for a request that cannot be met: no body named, a body that cannot be drawn, or
// one of another kind than asked for. A file that is not there gives 3 instead.
TEST(Plot, RefusesWhatItCannotDraw) {
    const TempFile file(MixedFile());
    EXPECT_EQ(RunKvd({"plot", file.Path()}).status, 2);
    EXPECT_EQ(RunKvd({"plot", file.Path(), "--body", "40"}).status, 2);  // a passed block's member
    EXPECT_EQ(RunKvd({"plot", file.Path(), "--body", "7", "--kind", "flexible"}).status, 2);
    EXPECT_EQ(RunKvd({"plot", kvdwriter::MissingPath(), "--body", "7"}).status, 3);
}

}  // namespace
}  // namespace examinetest
