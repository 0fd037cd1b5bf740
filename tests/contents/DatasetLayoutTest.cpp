// The dataset's layout on a file with repeated rigid and flexible ids, a marker block and a block the host
// does not read: dimensions sized from the catalogue, one modal variable per flexible id, coordinates before
// data, units claimed only where known, and the choices of bodies, simulations and blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "contents/BodyList.h"
#include "contents/DatasetLayout.h"
#include "contents/DatasetReads.h"
#include "contents/MotionArrays.h"
#include "file/KvdFile.h"
#include "tools/writer/KvdWriter.h"

namespace {

namespace writer = kvdwriter;

// The seven components that make a block's member a body with a pose; flexible blocks add their
// modes after them.
const std::vector<std::string> kPose = {"x", "y", "z", "e0", "e1", "e2", "e3"};

writer::FileContent Content(writer::Endian endian) {
    writer::FileContent content;
    content.endian = endian;
    std::vector<std::string> modal = kPose;
    modal.insert(modal.end(), {"q/1", "q/3"});
    // The bodies come out as 0 to 2 for A, B and C, 3 for F, 4 for G and 5 for H, while the blocks
    // count 0 to 5 in this list; the tests use both numberings. Id 1 is repeated within one block
    // and id 7 across two. The last name holds a byte, 0xff, that cannot occur in UTF-8.
    content.blocks = {
        {-10000, "Rigid Parts", kPose, {{"A", 1}, {"B", 1}, {"C", 2}}},
        {0, "Marker Force", {"fx", "fy", "fz", "tx", "ty", "tz"}, {{"J1", 100}, {"J2", 101}}},
        {-9000, "Flex A", modal, {{"F", 7}}},
        {-9000, "Flex B", {"x", "y", "z", "e0", "e1", "e2", "e3", "q/2"}, {{"G", 7}}},
        {-9000, "Flex C", modal, {{"H", -8}}},
        {4, "Slider \xff Kinematics", {"speed", "travel"}, {{"S", 5}}},
    };
    // 61 values a step: 21 rigid, 12 of the markers, 9, 8 and 9 of the flexible blocks and 2 of
    // the slider.
    const std::size_t values = writer::ValueCount(content.blocks);
    // Values of their own at each step and place, so that a value read into the wrong row shows.
    for (const float time : {0.0f, 0.1f, 0.2f, 0.3f}) {
        std::vector<float> step(values);
        for (std::size_t k = 0; k < values; ++k) {
            // The values run from 0.5 to about 1.16, so none equals the negative fillers used in
            // the reader's test.
            step[k] = 0.5f + time + 0.01f * static_cast<float>(k % 37);
        }
        content.steps.push_back({time, step});
    }
    return content;
}

// Throws std::bad_variant_access when the attribute holds something other than text, which fails
// the test that asked.
std::string Text(const kvdtool::DatasetAttributeValue& value) { return std::get<std::string>(value); }

// A missing attribute gives "(none)" instead of an error, so a test can require that a unit is not
// claimed.
std::string Attribute(const kvdtool::DatasetVariable& variable, const std::string& name) {
    for (const kvdtool::DatasetAttribute& attribute : variable.attributes) {
        if (attribute.name == name) {
            return Text(attribute.value);
        }
    }
    return "(none)";
}

// Each test runs on a file written afresh in the byte order given as its parameter.
class DatasetLayoutTest : public ::testing::TestWithParam<writer::Endian> {
protected:
    // The constructor cannot use ASSERT_TRUE, which returns from the function, so each test starts
    // by checking file.valid itself.
    DatasetLayoutTest()
        : written(writer::Build(Content(GetParam()))), file(written.Path(), false), bodies(file.Plan()) {}

    // Members are built in the order declared here: the file opens the path of written, and bodies
    // is made from the plan of file. Changing the order would use a member before it exists.
    writer::TempFile written;
    kvd::KvdFile file;
    kvdtool::BodyList bodies;
};

TEST_P(DatasetLayoutTest, EveryBodyAndSimulationWithOneModalVariablePerFlexibleId) {
    ASSERT_TRUE(file.valid);
    // The path is only a label for the kvd_file attribute; the file itself is the one already open
    // under another name.
    const kvdtool::DatasetLayout layout = kvdtool::DescribeDataset(file, bodies, "/runs/a.Kvd");
    EXPECT_EQ(layout.Dimension("simulation")->size, 3u);
    EXPECT_EQ(layout.Dimension("body")->size, 6u);
    // The second body of id 7 has modes of its own, which the host's modal queries never answer.
    ASSERT_NE(layout.Dimension("mode_7"), nullptr);
    // Two modes, q/1 and q/3 of F. Counting G's q/2 as well would give 3, and taking G in place of
    // F would give 1.
    EXPECT_EQ(layout.Dimension("mode_7")->size, 2u);
    EXPECT_EQ(layout.Dimension("mode_-8")->size, 2u);
    // The subject of a modal variable is a body's place in the list: 3 is F, the first of id 7,
    // and 5 is H.
    EXPECT_EQ(layout.Variable("modes_7")->subject, 3u);
    EXPECT_EQ(layout.Variable("modes_-8")->subject, 5u);
    // Absolute motion and marker forces are left out unless the options ask for them.
    EXPECT_EQ(layout.Variable("position"), nullptr);
    EXPECT_EQ(layout.Variable("force"), nullptr);

    // Turns true at the first data variable and stays so; a coordinate met after that breaks the
    // order.
    bool data = false;
    for (const kvdtool::DatasetVariable& variable : layout.variables) {
        EXPECT_FALSE(data && variable.coordinate) << variable.name << " comes after a data variable";
        data = data || !variable.coordinate;
        EXPECT_NE(Attribute(variable, "long_name"), "(none)") << variable.name;
        for (const std::string& dimension : variable.dimensions) {
            EXPECT_NE(layout.Dimension(dimension), nullptr) << variable.name << " " << dimension;
        }
    }
    EXPECT_EQ(Attribute(*layout.Variable("rotation"), "units"), "rad");
    // Angles are radians whatever the model, but the units of length and time are not known from
    // the file, so none is claimed until the options name them.
    EXPECT_EQ(Attribute(*layout.Variable("translation"), "units"), "(none)");
    EXPECT_EQ(Attribute(*layout.Variable("time"), "units"), "(none)");
    EXPECT_EQ(layout.Variable("rotation")->dimensions, (std::vector<std::string>{"simulation", "body", "angle"}));

    // The occurrence is added only from the second body of a kind and id on.
    EXPECT_EQ(kvdtool::BodyLabel(bodies, 0), "rigid 1");
    EXPECT_EQ(kvdtool::BodyLabel(bodies, 1), "rigid 1 #2");
    EXPECT_EQ(kvdtool::BodyLabel(bodies, 4), "flexible 7 #2");
    const auto global = [&](const std::string& name) {
        for (const kvdtool::DatasetAttribute& attribute : layout.attributes) {
            if (attribute.name == name) {
                return attribute.value;
            }
        }
        return kvdtool::DatasetAttributeValue{std::string("(none)")};
    };
    EXPECT_EQ(Text(global("byte_order")), GetParam() == writer::Endian::Big ? "big" : "little");
    EXPECT_EQ(Text(global("kvd_file")), "/runs/a.Kvd");
    // The time of step 0, which is the reference and not one of the three simulations.
    EXPECT_EQ(std::get<float>(global("reference_time")), 0.0f);
}

TEST_P(DatasetLayoutTest, ChosenBodiesSimulationsAndVariables) {
    ASSERT_TRUE(file.valid);
    kvdtool::DatasetOptions options;
    // These are places in the body list: 4 is G and 2 is C.
    options.bodies = std::vector<std::size_t>{4, 2};  // the later body of id 7 brings the modes of the first
    options.firstSimulation = 1;
    options.simulationCount = 2;
    options.absolute = true;
    options.forces = true;
    options.blocks = {5};
    options.lengthUnit = "mm";
    options.timeUnit = "s";
    const kvdtool::DatasetLayout layout = kvdtool::DescribeDataset(file, bodies, "a.Kvd", options);
    // The dimensions follow the choice, not the file: two of three simulations and two of six
    // bodies.
    EXPECT_EQ(layout.Dimension("simulation")->size, 2u);
    EXPECT_EQ(layout.Dimension("body")->size, 2u);
    EXPECT_EQ(layout.Variable("modes_7")->subject, 3u);
    // H, body 5, was not chosen, so its modes are left out too.
    EXPECT_EQ(layout.Variable("modes_-8"), nullptr);
    EXPECT_EQ(layout.Dimension("marker")->size, 2u);
    EXPECT_EQ(layout.Dimension("block_5_component")->size, 2u);
    // A name that is not UTF-8 reads as Latin-1, as everywhere kvd writes names.
    EXPECT_EQ(Attribute(*layout.Variable("block_5"), "long_name"), "Slider \xc3\xbf Kinematics");
    EXPECT_EQ(Attribute(*layout.Variable("translation"), "units"), "mm");
    EXPECT_EQ(Attribute(*layout.Variable("position"), "units"), "mm");
    EXPECT_EQ(Attribute(*layout.Variable("time"), "units"), "s");

    const auto refused = [&](const kvdtool::DatasetOptions& bad) {
        EXPECT_THROW(kvdtool::DescribeDataset(file, bodies, "a.Kvd", bad), std::invalid_argument);
    };
    // Each request breaks one limit: the bodies and the blocks both end at 5, and a window
    // starting at 1 has only two simulations left, not 3. A start of 3 is allowed and gives an
    // empty window, so 4 is the first start refused.
    refused({.bodies = std::vector<std::size_t>{6}});
    refused({.firstSimulation = 4});
    refused({.firstSimulation = 1, .simulationCount = 3});
    refused({.blocks = {6}});
}

// Every data variable is chunked by body (marker, member) over as many simulations as one chunk of the widest
// holds; the coordinates are stored whole.
TEST_P(DatasetLayoutTest, DataVariablesAreChunkedByBody) {
    ASSERT_TRUE(file.valid);
    const kvdtool::DatasetLayout layout =
        kvdtool::DescribeDataset(file, bodies, "a.Kvd", {.absolute = true, .forces = true, .blocks = {5}});
    // All three simulations fit in one chunk here. The 1 is a single body, marker or member, so
    // reading one of them over time does not touch the others; modal variables have no such
    // dimension, as each belongs to one body already.
    const std::vector<std::pair<std::string, std::vector<std::size_t>>> expected = {
        {"translation", {3, 1, 3}},
        {"rotation", {3, 1, 3}},
        {"modes_7", {3, 2}},
        {"modes_-8", {3, 2}},
        {"position", {3, 1, 3}},
        {"orientation", {3, 1, 3}},
        {"euler_parameters", {3, 1, 4}},
        {"force", {3, 1, 3}},
        {"moment", {3, 1, 3}},
        {"block_5", {3, 1, 2}},
    };
    for (const auto& [name, chunks] : expected) {
        EXPECT_EQ(layout.Variable(name)->chunks, chunks) << name;
    }
    for (const kvdtool::DatasetVariable& variable : layout.variables) {
        // Holds both ways: a coordinate must have no chunks, and a data variable must have some.
        EXPECT_EQ(variable.chunks.empty(), variable.coordinate) << variable.name;
    }
    // No simulations: nothing to chunk.
    EXPECT_TRUE(kvdtool::DescribeDataset(file, bodies, "a.Kvd", {.firstSimulation = 3})
                    .Variable("translation")
                    ->chunks.empty());
}

// The reader fills each variable asked for, together with any others, as the read of it alone does.
TEST_P(DatasetLayoutTest, TheReaderFillsEachVariableAsItsOwnReadDoes) {
    ASSERT_TRUE(file.valid);
    const kvdtool::DatasetLayout layout =
        kvdtool::DescribeDataset(file, bodies, "a.Kvd", {.absolute = true, .forces = true, .blocks = {5}});
    // Neither in list order nor complete, so the rows have to follow this order: G first, then A.
    const std::vector<std::size_t> chosen = {4, 0};
    const kvdtool::MotionWindow window{chosen, 1, 2};
    // Points into layout.variables, so the layout has to stay unchanged while these are used. The
    // entries of asked, values and out belong together by place.
    std::vector<const kvdtool::DatasetVariable*> asked;
    std::vector<std::vector<float>> values;
    for (const kvdtool::DatasetVariable& variable : layout.variables) {
        if (!variable.coordinate) {
            asked.push_back(&variable);
            // Filled with -1 here and with -2 in the separate reads below, so a value that neither
            // read writes shows as a difference.
            values.emplace_back(window.count * kvdtool::WindowRow(layout, variable, chosen.size()), -1.0f);
        }
    }
    std::vector<float*> out;
    out.reserve(values.size());
    for (std::vector<float>& v : values) {
        out.push_back(v.data());
    }
    kvdtool::DatasetReader reader(file, bodies);
    reader.Read(asked, window, out, 1);

    // Compares bytes, so the two reads must agree exactly, NaN and -0 included.
    const auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
    };
    for (std::size_t k = 0; k < asked.size(); ++k) {
        const kvdtool::DatasetVariable& variable = *asked[k];
        std::vector<float> alone(values[k].size(), -2.0f);
        float* at = alone.data();
        switch (variable.values) {
            case kvdtool::DatasetValues::Translation:
            case kvdtool::DatasetValues::Rotation:
                // Only one of the two outputs is asked for; the null pointer leaves the other out.
                kvdtool::ReadHostWindow(file, bodies, window,
                                        variable.values == kvdtool::DatasetValues::Translation ? at : nullptr,
                                        variable.values == kvdtool::DatasetValues::Rotation ? at : nullptr, {}, {}, 1);
                break;
            case kvdtool::DatasetValues::Modes: {
                // The modes come from the variable's own body, whatever the window chose: modes_7
                // reads body 3 although only 4 and 0 are chosen. That is why the window passed
                // here has no bodies.
                const std::size_t source = variable.subject;
                kvdtool::ReadHostWindow(file, bodies, {{}, 1, 2}, nullptr, nullptr, {&source, 1}, {&at, 1}, 1);
                break;
            }
            case kvdtool::DatasetValues::Position:
            case kvdtool::DatasetValues::Orientation:
            case kvdtool::DatasetValues::Parameters: {
                float* rows[3] = {nullptr, nullptr, nullptr};
                // Depends on Position, Orientation and Parameters being consecutive enumerators in
                // that order, the same as the three outputs of ReadAbsoluteWindow: Orientation
                // gives 1 and fills rows[1]. A value inserted between them would send the read to
                // the wrong output.
                rows[static_cast<int>(variable.values) - static_cast<int>(kvdtool::DatasetValues::Position)] = at;
                kvdtool::ReadAbsoluteWindow(file, bodies, window, rows[0], rows[1], rows[2], 1);
                break;
            }
            case kvdtool::DatasetValues::Force:
            case kvdtool::DatasetValues::Moment:
                // Markers are not bodies, so only the simulations of the window, two from 1 on,
                // are passed.
                kvdtool::ReadMarkerWindow(file, 1, 2, variable.values == kvdtool::DatasetValues::Force ? at : nullptr,
                                          variable.values == kvdtool::DatasetValues::Moment ? at : nullptr);
                break;
            // What remains are whole blocks, whose subject is the block's place in the file. The
            // series sizes its own result, so replacing alone also lets same compare the size that
            // WindowRow gave.
            default: {
                std::vector<float> block;
                kvdtool::BlockSeries(file, variable.subject).ReadSimulations(1, 2, block);
                alone = block;
            }
        }
        EXPECT_TRUE(same(values[k], alone)) << variable.name;
        // The second dimension tells whether the chosen bodies shape the rows; for modes it is the
        // mode, for forces the marker.
        EXPECT_EQ(kvdtool::OverBodies(variable), variable.dimensions[1] == "body") << variable.name;
    }
    EXPECT_EQ(kvdtool::ReadOf(*layout.Variable("modes_7")), kvdtool::DatasetRead::Host);
    EXPECT_EQ(kvdtool::ReadOf(*layout.Variable("block_5")), kvdtool::DatasetRead::Block);
    // Coordinates such as time belong to none of the window reads, so asking for their read is an
    // error.
    EXPECT_THROW(kvdtool::ReadOf(*layout.Variable("time")), std::invalid_argument);
}

// Every TEST_P above runs twice, once for each byte order.
INSTANTIATE_TEST_SUITE_P(ByteOrders, DatasetLayoutTest, ::testing::Values(writer::Endian::Little, writer::Endian::Big));

}  // namespace
