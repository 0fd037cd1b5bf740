// The dataset's layout on a file with repeated rigid and flexible ids, a marker block and a block the host
// does not read: dimensions sized from the catalogue, one modal variable per flexible id, coordinates before
// data, units claimed only where known, and the choices of bodies, simulations and blocks.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "contents/BodyList.h"
#include "contents/DatasetLayout.h"
#include "file/KvdFile.h"
#include "tools/writer/KvdWriter.h"

namespace {

namespace writer = kvdwriter;

const std::vector<std::string> kPose = {"x", "y", "z", "e0", "e1", "e2", "e3"};

writer::FileContent Content(writer::Endian endian) {
    writer::FileContent content;
    content.endian = endian;
    std::vector<std::string> modal = kPose;
    modal.insert(modal.end(), {"q/1", "q/3"});
    content.blocks = {
        {-10000, "Rigid Parts", kPose, {{"A", 1}, {"B", 1}, {"C", 2}}},
        {0, "Marker Force", {"fx", "fy", "fz", "tx", "ty", "tz"}, {{"J1", 100}, {"J2", 101}}},
        {-9000, "Flex A", modal, {{"F", 7}}},
        {-9000, "Flex B", {"x", "y", "z", "e0", "e1", "e2", "e3", "q/2"}, {{"G", 7}}},
        {-9000, "Flex C", modal, {{"H", -8}}},
        {4, "Slider \xff Kinematics", {"speed", "travel"}, {{"S", 5}}},
    };
    const std::size_t values = writer::ValueCount(content.blocks);
    for (const float time : {0.0f, 0.1f, 0.2f, 0.3f}) {
        content.steps.push_back({time, std::vector<float>(values, 0.5f)});
    }
    return content;
}

std::string Text(const kvdtool::DatasetAttributeValue& value) { return std::get<std::string>(value); }

std::string Attribute(const kvdtool::DatasetVariable& variable, const std::string& name) {
    for (const kvdtool::DatasetAttribute& attribute : variable.attributes) {
        if (attribute.name == name) {
            return Text(attribute.value);
        }
    }
    return "(none)";
}

class DatasetLayoutTest : public ::testing::TestWithParam<writer::Endian> {
protected:
    DatasetLayoutTest() : written(writer::Build(Content(GetParam()))), file(written.Path(), false), bodies(file.Plan()) {}

    writer::TempFile written;
    kvd::KvdFile file;
    kvdtool::BodyList bodies;
};

TEST_P(DatasetLayoutTest, EveryBodyAndSimulationWithOneModalVariablePerFlexibleId) {
    ASSERT_TRUE(file.valid);
    const kvdtool::DatasetLayout layout = kvdtool::DescribeDataset(file, bodies, "/runs/a.Kvd");
    EXPECT_EQ(layout.Dimension("simulation")->size, 3u);
    EXPECT_EQ(layout.Dimension("body")->size, 6u);
    // The second body of id 7 has modes of its own, which the host's modal queries never answer.
    ASSERT_NE(layout.Dimension("mode_7"), nullptr);
    EXPECT_EQ(layout.Dimension("mode_7")->size, 2u);
    EXPECT_EQ(layout.Dimension("mode_-8")->size, 2u);
    EXPECT_EQ(layout.Variable("modes_7")->subject, 3u);
    EXPECT_EQ(layout.Variable("modes_-8")->subject, 5u);
    EXPECT_EQ(layout.Variable("position"), nullptr);
    EXPECT_EQ(layout.Variable("force"), nullptr);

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
    EXPECT_EQ(Attribute(*layout.Variable("translation"), "units"), "(none)");
    EXPECT_EQ(Attribute(*layout.Variable("time"), "units"), "(none)");
    EXPECT_EQ(layout.Variable("rotation")->dimensions, (std::vector<std::string>{"simulation", "body", "angle"}));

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
    EXPECT_EQ(std::get<float>(global("reference_time")), 0.0f);
}

TEST_P(DatasetLayoutTest, ChosenBodiesSimulationsAndVariables) {
    ASSERT_TRUE(file.valid);
    kvdtool::DatasetOptions options;
    options.bodies = std::vector<std::size_t>{4, 2};  // the later body of id 7 brings the modes of the first
    options.firstSimulation = 1;
    options.simulationCount = 2;
    options.absolute = true;
    options.forces = true;
    options.blocks = {5};
    options.lengthUnit = "mm";
    options.timeUnit = "s";
    const kvdtool::DatasetLayout layout = kvdtool::DescribeDataset(file, bodies, "a.Kvd", options);
    EXPECT_EQ(layout.Dimension("simulation")->size, 2u);
    EXPECT_EQ(layout.Dimension("body")->size, 2u);
    EXPECT_EQ(layout.Variable("modes_7")->subject, 3u);
    EXPECT_EQ(layout.Variable("modes_-8"), nullptr);
    EXPECT_EQ(layout.Dimension("marker")->size, 2u);
    EXPECT_EQ(layout.Dimension("block_5_component")->size, 2u);
    // A name that is not UTF-8 reads as Latin-1, as everywhere kvd writes names.
    EXPECT_EQ(Attribute(*layout.Variable("block_5"), "long_name"), "Slider \xc3\xbf Kinematics");
    EXPECT_EQ(Attribute(*layout.Variable("translation"), "units"), "mm");
    EXPECT_EQ(Attribute(*layout.Variable("position"), "units"), "mm");
    EXPECT_EQ(Attribute(*layout.Variable("time"), "units"), "s");

    const auto refused = [&](kvdtool::DatasetOptions bad) {
        EXPECT_THROW(kvdtool::DescribeDataset(file, bodies, "a.Kvd", bad), std::invalid_argument);
    };
    refused({.bodies = std::vector<std::size_t>{6}});
    refused({.firstSimulation = 4});
    refused({.firstSimulation = 1, .simulationCount = 3});
    refused({.blocks = {6}});
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, DatasetLayoutTest, ::testing::Values(writer::Endian::Little, writer::Endian::Big));

}  // namespace
