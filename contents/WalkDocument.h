// The reference host's walk over a result, as the plug-in handed it over (kvd animate walks it through
// the plug-in), and its document: a table, or a JSON document, written as the walk goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "contents/Printer.h"

namespace kvdtool {

// A body's record as the plug-in handed it: its translation and its Euler angles in radians.
struct BodyRecord {
    int id = 0;
    struct {
        float translation[3] = {0.0f, 0.0f, 0.0f};
        float angles[3] = {0.0f, 0.0f, 0.0f};
    } value;
};

struct PoolRead {
    bool read = false;
    std::vector<BodyRecord> records;
};

struct ModalRead {
    int id = 0;
    bool found = false;
    std::vector<float> values;
    std::vector<std::int64_t> indices;
};

struct SimulationWalk {
    int index = 0;
    float syncValue = 0.0f;
    std::string label;
    PoolRead rigidParts;
    PoolRead flexibleParts;
    bool forcesRead = false;
    bool momentsRead = false;
    std::vector<ModalRead> modal;
};

struct DataTypeInfo {
    std::string name;
    std::vector<std::string> attributes;
};

struct WalkHead {
    std::string name;
    std::string filter;
    std::string file;
    bool probe = false;
    bool opened = false;
};

struct SubcaseHead {
    std::string label;
    std::vector<DataTypeInfo> dataTypes;
    std::size_t simulations = 0;  // the simulations the subcase hands over
};

// Where the walk goes as it happens: the table or the JSON document, written a simulation at a time.
class WalkSink {
public:
    virtual ~WalkSink() = default;
    virtual void Head(const WalkHead& head) = 0;
    virtual void NoSubcase() = 0;
    virtual void SubcaseStart(const SubcaseHead& subcase) = 0;
    virtual void Simulation(SimulationWalk simulation) = 0;
    virtual void SubcaseEnd() = 0;
    virtual void End() = 0;
    // The walk stopped: what was handed over so far is written, and nothing closes it.
    virtual void Stop() = 0;
};

// The walk's document, the table or the JSON document, handed to sink as it grows: the head and each
// subcase's opening and closing as they come, the simulations formatted a batch at a time on other threads
// while the walk goes on, in order.
std::unique_ptr<WalkSink> PrintedWalk(bool json, Sink sink);

}  // namespace kvdtool
