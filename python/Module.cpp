// The compiled part of the orvane_kvd module: a result file and its reads, with NumPy arrays made once
// and filled by the reader while the interpreter's lock is released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "contents/BlockSeries.h"
#include "contents/CheckDocument.h"
#include "contents/DatasetLayout.h"
#include "contents/DatasetReads.h"
#include "contents/DiffDocument.h"
#include "contents/DiffOptions.h"
#include "contents/ExportColumns.h"
#include "contents/FrameDocument.h"
#include "contents/InfoDocument.h"
#include "contents/MotionArrays.h"
#include "contents/Names.h"
#include "contents/ReadFailure.h"
#include "contents/ReportCommon.h"
#include "contents/StepAtTime.h"
#include "kvd/Version.h"
#include "python/OpenedFile.h"
#include "python/PythonPrinter.h"

namespace py = pybind11;

namespace kvdpython {
namespace {

using FloatArray = py::array_t<float, py::array::c_style>;

// Runs read on the file with the interpreter's lock released and the file's own lock held.
template <typename Read>
void Unlocked(OpenedFile& file, Read&& read) {
    // The interpreter's lock goes first, then the file's lock is taken. Waiting for the file while
    // still holding the interpreter would deadlock with Frame, which holds the file's lock while
    // it waits to get the interpreter back. Because the interpreter is released, read may touch
    // plain memory only, no Python objects.
    py::gil_scoped_release released;
    const std::lock_guard<std::mutex> held(file.Lock());
    read();
}

const char* KindText(kvd::FileKind kind) {
    switch (kind) {
        case kvd::FileKind::Regular:
            return "regular";
        case kvd::FileKind::Directory:
            return "directory";
        case kvd::FileKind::Fifo:
            return "fifo";
        case kvd::FileKind::Socket:
            return "socket";
        case kvd::FileKind::CharacterDevice:
            return "character device";
        case kvd::FileKind::BlockDevice:
            return "block device";
        case kvd::FileKind::Other:
            return "other";
        // Unopened leaves the switch and shares the final return, which also serves a value
        // outside the enumeration. With no default label, a compiler can still warn when a new
        // kind is added but not handled here.
        case kvd::FileKind::Unopened:
            break;
    }
    return "unopened";
}

py::dict FaultDict(const kvdtool::Fault& fault) {
    // Used for both the refusal and the early end of the index, so the two reach Python with the
    // same five keys.
    py::dict out;
    out["code"] = fault.code;
    out["offset"] = fault.offset;
    out["expected"] = fault.expected;
    out["found"] = fault.found;
    out["message"] = fault.message;
    return out;
}

std::unique_ptr<OpenedFile> Open(const py::bytes& path) {
    const std::string bytes = path;
    // The system's calls end a path at its first NUL, so 'a.Kvd\0x' would open a.Kvd; Python's own open
    // refuses such a path with these words.
    if (bytes.find('\0') != std::string::npos) {
        throw py::value_error("embedded null byte");
    }
    py::gil_scoped_release released;
    return std::make_unique<OpenedFile>(bytes);
}

FloatArray Times(OpenedFile& file) {
    // Simulations leave out the reference step, so the loop reads entries 1 to count and never
    // entry 0. With no simulations the result is an empty array.
    const std::size_t count = file.Simulations();
    FloatArray times(static_cast<py::ssize_t>(count));
    float* out = times.mutable_data();
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = file.File().timeSteps[i + 1].time;
    }
    return times;
}

py::array_t<std::int64_t> Steps(OpenedFile& file) {
    const std::size_t count = file.Simulations();
    py::array_t<std::int64_t> steps(static_cast<py::ssize_t>(count));
    std::int64_t* out = steps.mutable_data();
    for (std::size_t i = 0; i < count; ++i) {
        // Gives the index entry behind each simulation: three simulations yield 1, 2, 3. These are
        // positions in the index, not the stepNumber stored in a frame.
        out[i] = static_cast<std::int64_t>(i + 1);
    }
    return steps;
}

// Per body: kind, id, name, catalogue block, its block's mode numbers, its occurrence among the bodies of
// its kind and id, and the body whose modes the modal queries answer for it (None for a rigid part).
py::list Bodies(const OpenedFile& file) {
    const kvd::KvdFile& kvd = file.File();
    const kvdtool::BodyList& bodies = file.Bodies();
    py::list out;
    for (std::size_t b = 0; b < bodies.Size(); ++b) {
        const kvd::HostBody& body = bodies.At(b);
        const std::optional<std::size_t> source = bodies.ModesSource(b);
        out.append(py::make_tuple(body.flexible ? "flexible" : "rigid", body.id,
                                  kvdtool::TextOf(kvd.entities[body.block].members[body.member].name), body.block,
                                  kvdtool::OwnModeNumbers(kvd.Plan(), body), bodies.Occurrence(b),
                                  source ? py::object(py::int_(*source)) : py::object(py::none())));
    }
    return out;
}

// The place of the occurrence-th body of the kind with the id, or None.
py::object FindBody(const OpenedFile& file, bool flexible, std::int64_t id, std::size_t occurrence) {
    if (id < INT32_MIN || id > INT32_MAX) {
        return py::none();
    }
    const std::optional<std::size_t> found = file.Bodies().Find(flexible, static_cast<std::int32_t>(id), occurrence);
    return found ? py::object(py::int_(*found)) : py::object(py::none());
}

std::size_t CountBodies(const OpenedFile& file, bool flexible, std::int64_t id) {
    return id < INT32_MIN || id > INT32_MAX ? 0 : file.Bodies().Count(flexible, static_cast<std::int32_t>(id));
}

// (translation, rotation, parameters or None, modes or None, mode numbers) of body: the host's motion, or with
// absolute the file's own poses; the neighbours a walk over the bodies reads with it are held for the calls
// after (contents/MotionNeighbours.h).
py::tuple Motion(OpenedFile& file, std::size_t body, bool absolute) {
    if (body >= file.Bodies().Size()) {
        throw py::index_error("no such body");
    }
    const auto rows = static_cast<py::ssize_t>(file.Simulations());
    const kvd::HostBody& host = file.Bodies().At(body);
    const std::vector<std::int64_t>& numbers = absolute ? kvdtool::OwnModeNumbers(file.File().Plan(), host)
                                                        : kvdtool::HostModeNumbers(file.File().Plan(), host);
    FloatArray translation({rows, py::ssize_t{3}});
    FloatArray rotation({rows, py::ssize_t{3}});
    kvdtool::MotionArrays out{translation.mutable_data(), rotation.mutable_data(), nullptr, nullptr, numbers.size()};
    py::object parameters = py::none();
    if (absolute) {
        FloatArray values({rows, py::ssize_t{4}});
        out.parameters = values.mutable_data();
        parameters = std::move(values);
    }
    py::object modes = py::none();
    if (host.flexible) {
        FloatArray modal({rows, static_cast<py::ssize_t>(numbers.size())});
        out.modes = modal.mutable_data();
        modes = std::move(modal);
    }
    Unlocked(file, [&] { file.Motions().Read(body, absolute, out); });
    return py::make_tuple(std::move(translation), std::move(rotation), std::move(parameters), std::move(modes),
                          numbers);
}

// (translation, rotation) of shape (simulations, bodies, 3), and [(body, modes)] per flexible id of
// flexibleIds, or without them per flexible id of the file: the body whose modes the modal queries answer for
// the id, and those modes.
py::tuple ReadAll(OpenedFile& file, const std::optional<std::vector<std::int32_t>>& flexibleIds) {
    const auto rows = static_cast<py::ssize_t>(file.Simulations());
    const kvdtool::BodyList& bodies = file.Bodies();
    const auto width = static_cast<py::ssize_t>(bodies.Size());
    FloatArray translation({rows, width, py::ssize_t{3}});
    FloatArray rotation({rows, width, py::ssize_t{3}});
    // The bodies whose modes answer each id asked for, or each flexible id of the file.
    const auto sourcesOf = [&bodies](const std::vector<std::int32_t>& ids) {
        std::vector<std::size_t> found;
        for (const std::int32_t id : ids) {
            const std::optional<std::size_t> body = bodies.Find(true, id);
            if (!body) {
                throw py::key_error("no flexible body with id " + std::to_string(id));
            }
            found.push_back(*bodies.ModesSource(*body));
        }
        return found;
    };
    const std::vector<std::size_t> sources = flexibleIds ? sourcesOf(*flexibleIds) : kvdtool::ModeSources(bodies);
    py::list modes;
    std::vector<float*> modeRows;
    for (const std::size_t source : sources) {
        const std::size_t count = kvdtool::OwnModeNumbers(file.File().Plan(), bodies.At(source)).size();
        FloatArray modal({rows, static_cast<py::ssize_t>(count)});
        modeRows.push_back(modal.mutable_data());
        modes.append(py::make_tuple(source, std::move(modal)));
    }
    Unlocked(file, [&] {
        kvdtool::ReadEveryHostMotion(file.File(), bodies, translation.mutable_data(), rotation.mutable_data(), sources,
                                     modeRows);
    });
    return py::make_tuple(std::move(translation), std::move(rotation), std::move(modes));
}

// The bodies of a window (every body for None), each checked, and the window's simulations.
std::vector<std::size_t> WindowBodies(const OpenedFile& file, const std::optional<std::vector<std::size_t>>& bodies) {
    if (!bodies) {
        std::vector<std::size_t> every(file.Bodies().Size());
        for (std::size_t b = 0; b < every.size(); ++b) {
            every[b] = b;
        }
        return every;
    }
    for (const std::size_t b : *bodies) {
        if (b >= file.Bodies().Size()) {
            throw py::index_error("no body " + std::to_string(b));
        }
    }
    return *bodies;
}

void CheckSimulations(const OpenedFile& file, std::size_t first, std::size_t count) {
    if (first > file.Simulations() || count > file.Simulations() - first) {
        throw py::index_error("simulations " + std::to_string(first) + " + " + std::to_string(count) + " of " +
                              std::to_string(file.Simulations()));
    }
}

FloatArray Rows(std::size_t count, std::size_t bodies, std::size_t width) {
    return FloatArray(
        {static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(bodies), static_cast<py::ssize_t>(width)});
}

// (translation, rotation, [modes]) of bodies (None: every body) over simulations [first, first + count):
// the motion arrays (count, bodies, 3) unless motion is false (then None), and per body of sources, each its
// own modes source, its modal values (count, modes).
py::tuple HostWindow(OpenedFile& file, const std::optional<std::vector<std::size_t>>& bodies, std::size_t first,
                     std::size_t count, bool motion, const std::vector<std::size_t>& sources) {
    const std::vector<std::size_t> chosen = motion ? WindowBodies(file, bodies) : std::vector<std::size_t>{};
    CheckSimulations(file, first, count);
    const kvdtool::BodyList& list = file.Bodies();
    py::list modes;
    std::vector<float*> modeRows;
    for (const std::size_t source : sources) {
        if (source >= list.Size() || list.ModesSource(source) != source) {
            throw py::value_error("body " + std::to_string(source) + " is no modes source");
        }
        const std::size_t width = kvdtool::HostModeNumbers(file.File().Plan(), list.At(source)).size();
        FloatArray modal({static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(width)});
        modeRows.push_back(modal.mutable_data());
        modes.append(std::move(modal));
    }
    py::object translation = py::none();
    py::object rotation = py::none();
    float* translationRows = nullptr;
    float* rotationRows = nullptr;
    if (motion) {
        FloatArray t = Rows(count, chosen.size(), 3);
        FloatArray r = Rows(count, chosen.size(), 3);
        translationRows = t.mutable_data();
        rotationRows = r.mutable_data();
        translation = std::move(t);
        rotation = std::move(r);
    }
    Unlocked(file, [&] {
        kvdtool::ReadHostWindow(file.File(), list, {chosen, first, count}, translationRows, rotationRows, sources,
                                modeRows);
    });
    return py::make_tuple(std::move(translation), std::move(rotation), std::move(modes));
}

// (position, orientation, parameters) of bodies over simulations [first, first + count): the file's own poses.
py::tuple AbsoluteWindow(OpenedFile& file, const std::optional<std::vector<std::size_t>>& bodies, std::size_t first,
                         std::size_t count) {
    const std::vector<std::size_t> chosen = WindowBodies(file, bodies);
    CheckSimulations(file, first, count);
    FloatArray position = Rows(count, chosen.size(), 3);
    FloatArray orientation = Rows(count, chosen.size(), 3);
    FloatArray parameters = Rows(count, chosen.size(), 4);
    Unlocked(file, [&] {
        kvdtool::ReadAbsoluteWindow(file.File(), file.Bodies(), {chosen, first, count}, position.mutable_data(),
                                    orientation.mutable_data(), parameters.mutable_data());
    });
    return py::make_tuple(std::move(position), std::move(orientation), std::move(parameters));
}

// (forces, moments) of simulations [first, first + count): (count, markers, 3) each.
py::tuple MarkerWindow(OpenedFile& file, std::size_t first, std::size_t count) {
    CheckSimulations(file, first, count);
    FloatArray forces = Rows(count, file.Markers().size(), 3);
    FloatArray moments = Rows(count, file.Markers().size(), 3);
    Unlocked(file, [&] {
        kvdtool::ReadMarkerWindow(file.File(), first, count, forces.mutable_data(), moments.mutable_data());
    });
    return py::make_tuple(std::move(forces), std::move(moments));
}

// The options of the backend's dataset: every body, and the poses and forces where asked for.
kvdtool::DatasetOptions BackendOptions(bool absolute, bool forces) {
    kvdtool::DatasetOptions options;
    options.absolute = absolute;
    options.forces = forces;
    return options;
}

// {name: values} of the data variables names of the dataset (every body; absolute and forces as the layout
// was asked for) over bodies (None: every body) and simulations [first, first + count), each filled by the
// library's read of it (contents/DatasetReads.h), siblings of one read at once: float32 arrays of (count,
// bodies, components) for a variable over bodies, (count, its other dimensions) for the others.
py::dict DatasetWindow(OpenedFile& file, const std::vector<std::string>& names,
                       const std::optional<std::vector<std::size_t>>& bodies, std::size_t first, std::size_t count,
                       bool absolute, bool forces) {
    const std::vector<std::size_t> chosen = WindowBodies(file, bodies);
    CheckSimulations(file, first, count);
    const kvdtool::DatasetLayout layout =
        kvdtool::DescribeDataset(file.File(), file.Bodies(), {}, BackendOptions(absolute, forces));
    std::vector<const kvdtool::DatasetVariable*> asked;
    std::vector<float*> rows;
    py::dict out;
    for (const std::string& name : names) {
        const kvdtool::DatasetVariable* variable = layout.Variable(name);
        if (variable == nullptr || variable->coordinate) {
            throw py::key_error("the dataset has no data variable " + name);
        }
        std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(count)};
        for (std::size_t d = 1; d < variable->dimensions.size(); ++d) {
            const bool body = d == 1 && kvdtool::OverBodies(*variable);
            shape.push_back(
                static_cast<py::ssize_t>(body ? chosen.size() : layout.Dimension(variable->dimensions[d])->size));
        }
        FloatArray values(shape);
        asked.push_back(variable);
        rows.push_back(values.mutable_data());
        out[py::str(name)] = std::move(values);
    }
    Unlocked(file, [&] {
        kvdtool::DatasetReader(file.File(), file.Bodies()).Read(asked, {chosen, first, count}, rows);
    });
    return out;
}

// An attribute as netCDF holds it and xarray reads it back: text as str, numbers as NumPy scalars of their type.
py::object AttributeValue(const kvdtool::DatasetAttributeValue& value) {
    const py::module_ numpy = py::module_::import("numpy");
    if (const auto* text = std::get_if<std::string>(&value)) {
        return py::str(*text);
    }
    if (const auto* single = std::get_if<float>(&value)) {
        return numpy.attr("float32")(*single);
    }
    if (const auto* number = std::get_if<double>(&value)) {
        return numpy.attr("float64")(*number);
    }
    return numpy.attr("int64")(std::get<std::int64_t>(value));
}

py::list AttributeList(const std::vector<kvdtool::DatasetAttribute>& attributes) {
    py::list out;
    for (const kvdtool::DatasetAttribute& attribute : attributes) {
        out.append(py::make_tuple(attribute.name, AttributeValue(attribute.value)));
    }
    return out;
}

const char* ValuesName(kvdtool::DatasetValues values) {
    using V = kvdtool::DatasetValues;
    switch (values) {
        case V::Translation:
            return "translation";
        case V::Rotation:
            return "rotation";
        case V::Modes:
            return "modes";
        case V::Position:
            return "position";
        case V::Orientation:
            return "orientation";
        case V::Parameters:
            return "parameters";
        case V::Force:
            return "force";
        case V::Moment:
            return "moment";
        case V::BlockValues:
            return "block";
        default:
            return "coordinate";
    }
}

// The library's dataset of the file (contents/DatasetLayout.h): {"dimensions": [(name, size)], "variables":
// [{name, dimensions, values, subject, coordinate, attributes, data}], "attributes": [(name, value)]}, the
// coordinates with their values (data: a list of str, or an int32, int64 or float32 array), the data
// variables with data None and values naming the read that fills them.
py::dict Layout(OpenedFile& file, const py::bytes& path, const std::optional<std::vector<std::size_t>>& bodies,
                bool absolute, bool forces, const std::string& lengthUnit, const std::string& timeUnit) {
    kvdtool::DatasetOptions options;
    options.bodies = bodies;
    options.absolute = absolute;
    options.forces = forces;
    options.lengthUnit = lengthUnit;
    options.timeUnit = timeUnit;
    const kvd::KvdFile& kvd = file.File();
    const kvdtool::DatasetLayout layout = kvdtool::DescribeDataset(kvd, file.Bodies(), std::string(path), options);
    py::list dimensions;
    for (const kvdtool::DatasetDimension& dimension : layout.dimensions) {
        dimensions.append(py::make_tuple(dimension.name, dimension.size));
    }
    py::list variables;
    for (const kvdtool::DatasetVariable& variable : layout.variables) {
        py::dict out;
        out["name"] = variable.name;
        out["dimensions"] = py::tuple(py::cast(variable.dimensions));
        out["values"] = ValuesName(variable.values);
        out["subject"] = variable.subject;
        out["coordinate"] = variable.coordinate;
        out["attributes"] = AttributeList(variable.attributes);
        out["chunks"] = py::tuple(py::cast(variable.chunks));
        out["read"] =
            variable.coordinate ? py::none() : py::object(py::str(kvdtool::ReadName(kvdtool::ReadOf(variable))));
        out["by_body"] = kvdtool::OverBodies(variable);
        py::object data = py::none();
        if (variable.coordinate) {
            switch (variable.type) {
                case kvdtool::DatasetType::Text:
                    data = py::cast(kvdtool::CoordinateTexts(kvd, file.Bodies(), options, variable));
                    break;
                case kvdtool::DatasetType::Float32: {
                    const std::vector<float> values = kvdtool::CoordinateFloats(kvd, options, variable);
                    data = FloatArray(static_cast<py::ssize_t>(values.size()), values.data());
                    break;
                }
                case kvdtool::DatasetType::Int32: {
                    const std::vector<std::int64_t> values =
                        kvdtool::CoordinateIntegers(kvd, file.Bodies(), options, variable);
                    py::array_t<std::int32_t> numbers(static_cast<py::ssize_t>(values.size()));
                    std::transform(values.begin(), values.end(), numbers.mutable_data(),
                                   [](std::int64_t v) { return static_cast<std::int32_t>(v); });
                    data = std::move(numbers);
                    break;
                }
                case kvdtool::DatasetType::Int64: {
                    const std::vector<std::int64_t> values =
                        kvdtool::CoordinateIntegers(kvd, file.Bodies(), options, variable);
                    data = py::array_t<std::int64_t>(static_cast<py::ssize_t>(values.size()), values.data());
                    break;
                }
            }
        }
        out["data"] = std::move(data);
        variables.append(std::move(out));
    }
    py::dict out;
    out["dimensions"] = std::move(dimensions);
    out["variables"] = std::move(variables);
    out["attributes"] = AttributeList(layout.attributes);
    return out;
}

FloatArray Markers(OpenedFile& file, bool moments) {
    const auto rows = static_cast<py::ssize_t>(file.Simulations());
    const auto markers = static_cast<py::ssize_t>(file.Markers().size());
    FloatArray out({rows, markers, py::ssize_t{3}});
    Unlocked(file, [&] {
        kvdtool::ReadMarkerForces(file.File(), moments ? nullptr : out.mutable_data(),
                                  moments ? out.mutable_data() : nullptr);
    });
    return out;
}

// kvd frame --json's document of one index entry, every block shown, as the mapping its calls build; None
// for an entry the index does not have.
py::object Frame(OpenedFile& file, std::uint64_t entry) {
    PythonPrinter printer;
    bool found = false;
    Unlocked(file, [&] {
        kvd::KvdFile& kvd = file.File();
        const kvdtool::FrameShown shown{entry, {}};
        std::vector<std::vector<float>> passed;
        const kvd::FrameRecord* frame = kvdtool::ReadFrame(kvd, shown, passed);
        found = frame != nullptr;
        if (found) {
            kvdtool::WriteFrame(printer, kvd.stream.path, kvd, *frame, shown, passed);
        }
    });
    return found ? printer.Take() : py::object(py::none());
}

// kvd info --json's document of the opened file, as the mapping its calls build.
py::object Info(OpenedFile& file) {
    PythonPrinter printer;
    Unlocked(file, [&] {
        const kvd::KvdFile& kvd = file.File();
        const bool probe = kvd::KvdFile(kvd.stream.path, true).valid;
        kvdtool::WriteInfo(printer, kvdtool::InfoSubject{kvd.stream.path, kvd, file.Report(), probe}, false);
    });
    return printer.Take();
}

// kvd check --json's document of the file at path (bytes as the system takes them), as the mapping its
// calls build: a path that cannot be opened, or is no Kvd file, has the document that says so.
py::object Check(const py::bytes& path, std::uint64_t maxPerCode, float unitTolerance, unsigned threads) {
    const std::string bytes = path;
    if (bytes.find('\0') != std::string::npos) {
        throw py::value_error("embedded null byte");
    }
    PythonPrinter printer;
    {
        py::gil_scoped_release released;
        kvd::OpenReport report;
        kvd::KvdFile file(bytes, false, &report);
        const kvdtool::FileCheck check = kvdtool::CheckFile(file, report, {maxPerCode, unitTolerance, threads, {}});
        kvdtool::WriteCheck(printer, bytes, check.findings, kvdtool::VerdictOf(check, file));
    }
    return printer.Take();
}

// Per catalogue block: (kind, type code, name, component names, [(id, name)] of its members).
py::list Blocks(const OpenedFile& file) {
    const kvd::KvdFile& kvd = file.File();
    py::list out;
    for (const kvd::EntityRecord& entity : kvd.entities) {
        py::list components;
        for (const std::string& name : entity.componentNames) {
            components.append(kvdtool::TextOf(name));
        }
        py::list members;
        for (const kvd::EntityMember& member : entity.members) {
            members.append(py::make_tuple(member.id, kvdtool::TextOf(member.name)));
        }
        out.append(py::make_tuple(kvdtool::BlockKindName(kvd, entity), entity.typeCode, kvdtool::TextOf(entity.name),
                                  std::move(components), std::move(members)));
    }
    return out;
}

// Every value of catalogue block block at every simulation: (simulations, members, components).
FloatArray BlockValues(OpenedFile& file, std::size_t block) {
    const kvd::KvdFile& kvd = file.File();
    if (block >= kvd.entities.size()) {
        throw py::index_error("no such block");
    }
    const kvd::EntityRecord& entity = kvd.entities[block];
    FloatArray out({static_cast<py::ssize_t>(file.Simulations()), static_cast<py::ssize_t>(entity.members.size()),
                    static_cast<py::ssize_t>(entity.componentNames.size())});
    Unlocked(file, [&] { kvdtool::ReadBlockValues(file.File(), block, out.mutable_data()); });
    return out;
}

// The header of kvd export's CSV of every body, in radians: the fixed columns, then one per mode number.
std::vector<std::string> ExportColumns(const OpenedFile& file) {
    const kvd::FramePlan& plan = file.File().Plan();
    std::vector<kvd::HostBody> bodies;
    // The bodies are gathered in the host's order, because the mode columns are worked out from
    // the plan and this list together.
    for (std::size_t k = 0; k < kvd::HostBodyCount(plan); ++k) {
        bodies.push_back(kvd::HostBodyAt(plan, k));
    }
    std::vector<std::string> names;
    const std::string fixed = kvdtool::FixedColumns(false);
    // Splits the header at its commas. For "a,b" the first pass takes "a" and moves to 2; the
    // second finds no comma, so the minimum caps it at the length 3, takes "b" and moves to 4,
    // which ends the loop. Comparing with <= keeps an empty name after a trailing comma.
    for (std::size_t start = 0; start <= fixed.size();) {
        const std::size_t comma = std::min(fixed.find(',', start), fixed.size());
        names.push_back(fixed.substr(start, comma - start));
        start = comma + 1;
    }
    const kvdtool::ModeColumns modes(plan, bodies);
    for (std::size_t column = 0; column < modes.Count(); ++column) {
        names.emplace_back(modes.Name(column));
    }
    return names;
}

// The entry frame(time=) shows, found as kvd frame --time finds it; a KeyError that names the nearest steps
// when there is none.
std::size_t StepAtTime(const OpenedFile& file, float time, const std::string& asked, bool nearest) {
    // NaN equals no time, and is nearer to none: it is no time to ask for, as kvd frame --time refuses it.
    if (std::isnan(time)) {
        throw py::value_error("time is a number, not " + asked);
    }
    const kvdtool::StepAtTime found = kvdtool::FindStepAtTime(file.File(), time, nearest);
    if (!found.entry) {
        throw py::key_error(kvdtool::NoStepAtTime(file.File(), asked, found, "nearest=True takes the closest"));
    }
    return *found.entry;
}

// Per body of bodies(), the (column, place) of each of its modal values in kvd export's table of every body:
// column counted among the mode columns of export_columns(), place among the values its motion's modes hold.
py::list ModeCells(const OpenedFile& file) {
    const kvdtool::BodyList& bodies = file.Bodies();
    const kvdtool::ModeColumns modes(file.File().Plan(), bodies.All());
    py::list cells;
    for (std::size_t b = 0; b < bodies.Size(); ++b) {
        py::list own;
        for (const kvdtool::ModeColumns::Cell& cell : modes.Cells(b)) {
            own.append(py::make_tuple(cell.column, cell.place));
        }
        cells.append(std::move(own));
    }
    return cells;
}

// The settings of the keywords given, from the option table kvd diff's options come from: a TypeError
// names every keyword kvd diff has no option for, a ValueError a value it would refuse.
kvdtool::DiffSettings DiffSettingsOf(const py::dict& keywords) {
    kvdtool::DiffSettings settings;
    std::vector<std::string> unknown;
    for (const auto& [key, value] : keywords) {
        const std::string keyword = py::str(key);
        const kvdtool::DiffOption* option = kvdtool::FindDiffKeyword(keyword);
        if (option == nullptr) {
            unknown.push_back(keyword);
            continue;
        }
        if (option->kind == kvdtool::DiffOption::Flag) {
            option->flag(settings) = py::bool_(py::reinterpret_borrow<py::object>(value));
            continue;
        }
        const double number = py::float_(py::reinterpret_borrow<py::object>(value));
        const std::string problem = kvdtool::CheckDiffValue(*option, number);
        if (!problem.empty()) {
            std::string message = keyword;
            message.append(": ").append(problem);
            throw py::value_error(message);
        }
        option->number(settings) = number;
    }
    if (!unknown.empty()) {
        std::sort(unknown.begin(), unknown.end());
        std::string names;
        for (const std::string& name : unknown) {
            names += (names.empty() ? "" : ", ") + name;
        }
        throw py::type_error("diff() got options kvd diff does not have: " + names);
    }
    return settings;
}

// kvd diff --json's document of the files at two paths, which the caller has found readable, as the
// mapping the report's calls build.
py::object Diff(const py::bytes& a, const py::bytes& b, const py::dict& keywords) {
    const kvdtool::DiffSettings settings = DiffSettingsOf(keywords);
    const std::string pathA = a;
    const std::string pathB = b;
    PythonPrinter printer;
    {
        py::gil_scoped_release released;
        kvd::KvdFile fileA(pathA, false);
        kvd::KvdFile fileB(pathB, false);
        if (!fileA.valid || !fileB.valid) {
            throw std::runtime_error("a file to compare changed before it was read");
        }
        kvdtool::WriteDiff(printer, fileA, fileB, pathA, pathB, settings, {});
    }
    return printer.Take();
}

// The keywords of diff(): (keyword, default, help) from the option table, in its order.
py::list DiffOptions() {
    py::list options;
    kvdtool::DiffSettings defaults;
    for (const kvdtool::DiffOption& option : kvdtool::DiffOptions()) {
        const py::object value = option.kind == kvdtool::DiffOption::Flag
                                     ? py::object(py::bool_(option.flag(defaults)))
                                     : py::object(py::float_(option.number(defaults)));
        options.append(py::make_tuple(kvdtool::KeywordOf(option), value, std::string(option.help)));
    }
    return options;
}

// A read that stopped, as the package raises it: a failed read call as the OSError of its errno, a file
// that changed as KvdError with code CHANGED_WHILE_READ and what showed the change.
void RaiseReadFailure(const kvdtool::ReadFailure& failure) {
    const py::bytes path(failure.Path());
    py::object error;
    if (failure.Error() != 0) {
        error = py::module_::import("builtins")
                    .attr("OSError")(failure.Error(), failure.what(), py::module_::import("os").attr("fsdecode")(path));
    } else {
        const kvdtool::Fault& fault = failure.Detail();
        error = py::module_::import("orvane_kvd")
                    .attr("KvdError")(path, fault.code, fault.offset, fault.expected, fault.found, fault.message);
    }
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
}

}  // namespace
}  // namespace kvdpython

PYBIND11_MODULE(_core, module) {
    using kvdpython::OpenedFile;
    module.doc() = "The reader's own code behind orvane_kvd; use the orvane_kvd package, not this module.";
    module.attr("__version__") = kvd::kVersion;
    // NOLINTNEXTLINE(performance-unnecessary-value-param): pybind11 takes translators of this signature
    py::register_exception_translator([](std::exception_ptr raised) {
        try {
            if (raised) {
                std::rethrow_exception(raised);
            }
        } catch (const kvdtool::ReadFailure& failure) {
            kvdpython::RaiseReadFailure(failure);
        }
    });
    py::class_<OpenedFile>(module, "File")
        .def(py::init(&kvdpython::Open), py::arg("path"))
        .def_property_readonly("opened", &OpenedFile::Opened)
        .def_property_readonly("valid", [](const OpenedFile& file) { return file.File().valid; })
        .def_property_readonly("kind",
                               [](const OpenedFile& file) { return kvdpython::KindText(file.File().stream.kind); })
        .def_property_readonly("error", [](const OpenedFile& file) { return file.File().stream.error; })
        .def_property_readonly("unopened_text", &OpenedFile::UnopenedText)
        .def("refusal", [](const OpenedFile& file) { return kvdpython::FaultDict(file.Refusal()); })
        .def("index_ended_early",
             [](const OpenedFile& file) -> py::object {
                 const auto fault = file.IndexEndedEarly();
                 if (!fault) {
                     return py::none();
                 }
                 py::dict out = kvdpython::FaultDict(*fault);
                 out["text"] = file.IndexShortText();
                 return py::object(std::move(out));
             })
        .def_property_readonly("byte_order", &OpenedFile::ByteOrder)
        .def_property_readonly("simulations", &OpenedFile::Simulations)
        .def_property_readonly("entries", [](const OpenedFile& file) { return file.File().timeSteps.size(); })
        .def_property_readonly("reference_time",
                               [](const OpenedFile& file) -> py::object {
                                   const auto& steps = file.File().timeSteps;
                                   return steps.empty() ? py::none() : py::object(py::float_(steps.front().time));
                               })
        .def("times", &kvdpython::Times)
        .def("steps", &kvdpython::Steps)
        .def("bodies", &kvdpython::Bodies)
        .def("find_body", &kvdpython::FindBody, py::arg("flexible"), py::arg("id"), py::arg("occurrence"))
        .def("count_bodies", &kvdpython::CountBodies, py::arg("flexible"), py::arg("id"))
        .def("mode_cells", &kvdpython::ModeCells)
        .def("markers", &OpenedFile::Markers)
        .def("motion", &kvdpython::Motion, py::arg("body"), py::arg("absolute"))
        .def("read_all", &kvdpython::ReadAll, py::arg("flexible_ids") = py::none())
        .def("read_markers", &kvdpython::Markers, py::arg("moments"))
        .def("host_window", &kvdpython::HostWindow, py::arg("bodies"), py::arg("first"), py::arg("count"),
             py::arg("motion"), py::arg("sources"))
        .def("absolute_window", &kvdpython::AbsoluteWindow, py::arg("bodies"), py::arg("first"), py::arg("count"))
        .def("marker_window", &kvdpython::MarkerWindow, py::arg("first"), py::arg("count"))
        .def("dataset_window", &kvdpython::DatasetWindow, py::arg("names"), py::arg("bodies"), py::arg("first"),
             py::arg("count"), py::arg("absolute"), py::arg("forces"))
        .def("layout", &kvdpython::Layout, py::arg("path"), py::arg("bodies"), py::arg("absolute"), py::arg("forces"),
             py::arg("length_unit"), py::arg("time_unit"))
        // What the file's reads cost so far: read calls, and the bytes they read.
        .def_property_readonly("read_calls", [](const OpenedFile& file) { return file.File().stream.ReadCalls(); })
        .def_property_readonly("bytes_read", [](const OpenedFile& file) { return file.File().stream.BytesRead(); })
        // The bodies motion(body) reads together with body, and (bodies, bytes) of the values held for later calls.
        .def(
            "neighbours",
            [](const OpenedFile& file, std::size_t body) {
                if (body >= file.Bodies().Size()) {
                    throw py::index_error("no such body");
                }
                const std::span<const std::size_t> group = file.Motions().Group(body);
                return std::vector<std::size_t>(group.begin(), group.end());
            },
            py::arg("body"))
        .def_property_readonly("held_motion",
                               [](OpenedFile& file) {
                                   const std::lock_guard<std::mutex> held(file.Lock());
                                   return py::make_tuple(file.Motions().HeldBodies(), file.Motions().HeldBytes());
                               })
        .def("frame", &kvdpython::Frame, py::arg("entry"))
        .def("info", &kvdpython::Info)
        .def("blocks", &kvdpython::Blocks)
        .def("block_values", &kvdpython::BlockValues, py::arg("block"))
        .def("export_columns", &kvdpython::ExportColumns)
        .def("step_at_time", &kvdpython::StepAtTime, py::arg("time"), py::arg("asked"), py::arg("nearest"));
    // Whether the host's probe takes the file at path: its header, 20 bytes, as the reader reads it.
    module.def(
        "probe",
        [](const py::bytes& path) {
            const std::string bytes = path;
            if (bytes.find('\0') != std::string::npos) {
                return false;
            }
            py::gil_scoped_release released;
            return kvd::KvdFile(bytes, true).valid;
        },
        py::arg("path"));
    module.def("diff", &kvdpython::Diff, py::arg("a"), py::arg("b"), py::arg("options"));
    module.def("diff_options", &kvdpython::DiffOptions);
    module.def("check", &kvdpython::Check, py::arg("path"), py::arg("max_per_code"), py::arg("unit_tolerance"),
               py::arg("threads"));
}
