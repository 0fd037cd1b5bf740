// The compiled part of the orvane_kvd module: a result file and its reads, with NumPy arrays made once
// and filled by the reader while the interpreter's lock is released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kvd/Version.h"
#include "python/OpenedFile.h"
#include "contents/DiffReport.h"
#include "contents/ExportColumns.h"
#include "contents/Names.h"
#include "contents/ReadFailure.h"
#include "contents/ReportCommon.h"
#include "contents/StepAtTime.h"

namespace py = pybind11;

namespace kvdpython {
namespace {

using FloatArray = py::array_t<float, py::array::c_style>;

// Runs read on the file with the interpreter's lock released and the file's own lock held.
template <typename Read>
void Unlocked(OpenedFile& file, Read&& read) {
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
        case kvd::FileKind::Unopened:
            break;
    }
    return "unopened";
}

py::dict FaultDict(const kvdtool::Fault& fault) {
    py::dict out;
    out["code"] = fault.code;
    out["offset"] = fault.offset;
    out["expected"] = fault.expected;
    out["found"] = fault.found;
    out["message"] = fault.message;
    return out;
}

py::dict EntityDict(const kvd::KvdFile& file, const kvd::EntityRecord& entity) {
    py::dict out;
    out["index"] = &entity - file.entities.data();
    out["typeCode"] = entity.typeCode;
    out["kind"] = kvdtool::BlockKindName(file, entity);
    out["name"] = kvdtool::TextOf(entity.name);
    return out;
}

py::dict TripletDict(const kvd::EntityMember& member, const kvd::Float3& value) {
    py::dict out;
    out["name"] = kvdtool::TextOf(member.name);
    out["id"] = member.id;
    out["x"] = value.x;
    out["y"] = value.y;
    out["z"] = value.z;
    return out;
}

// One decoded step under the names kvd frame --json gives its fields.
py::dict FrameDict(const kvd::KvdFile& file, std::uint64_t entry, const kvd::FrameRecord& frame) {
    py::list blocks;
    for (const kvd::FrameBlock& block : frame.blocks) {
        py::list members;
        for (std::size_t j = 0; j < block.members.size(); ++j) {
            const kvd::MemberValues& v = block.members[j];
            py::dict member;
            member["name"] = kvdtool::TextOf(block.entity->members[j].name);
            member["id"] = block.entity->members[j].id;
            member["x"] = v.x;
            member["y"] = v.y;
            member["z"] = v.z;
            member["e0"] = v.e0;
            member["e1"] = v.e1;
            member["e2"] = v.e2;
            member["e3"] = v.e3;
            member["modalValues"] = FloatArray(static_cast<py::ssize_t>(v.modalValues.size()), v.modalValues.data());
            member["modalIndices"] = v.modalIndices;
            members.append(std::move(member));
        }
        py::dict item;
        item["entity"] = EntityDict(file, *block.entity);
        item["members"] = std::move(members);
        blocks.append(std::move(item));
    }
    py::list forces;
    py::list moments;
    for (std::size_t j = 0; j < frame.forces.size(); ++j) {
        forces.append(TripletDict(frame.markerForceBlock->members[j], frame.forces[j]));
        moments.append(TripletDict(frame.markerForceBlock->members[j], frame.moments[j]));
    }
    py::list passed;
    for (std::size_t b = 0; b < file.Plan().blocks.size(); ++b) {
        if (file.Plan().blocks[b].kind == kvd::BlockPlan::Passed) {
            passed.append(EntityDict(file, file.entities[b]));
        }
    }
    py::dict out;
    out["step"] = entry;
    out["simulation"] = entry == 0 ? py::object(py::none()) : py::object(py::int_(entry - 1));
    out["time"] = frame.time;
    out["stepNumber"] = frame.stepNumber;
    out["blocks"] = std::move(blocks);
    out["passedOver"] = std::move(passed);
    out["markerForceBlock"] =
        frame.markerForceBlock != nullptr ? py::object(EntityDict(file, *frame.markerForceBlock)) : py::none();
    out["forces"] = std::move(forces);
    out["moments"] = std::move(moments);
    return out;
}

std::unique_ptr<OpenedFile> Open(const py::bytes& path) {
    const std::string bytes = path;
    py::gil_scoped_release released;
    return std::make_unique<OpenedFile>(bytes);
}

FloatArray Times(OpenedFile& file) {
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
        out[i] = static_cast<std::int64_t>(i + 1);
    }
    return steps;
}

py::list Bodies(const OpenedFile& file) {
    py::list bodies;
    for (const BodyInfo& body : file.Bodies()) {
        bodies.append(py::make_tuple(body.flexible ? "flexible" : "rigid", body.id, body.name, body.block,
                                     body.modes));
    }
    return bodies;
}

// (translation, rotation, modes or None) of bodies()[body].
py::tuple Motion(OpenedFile& file, std::size_t body) {
    if (body >= file.Bodies().size()) {
        throw py::index_error("no such body");
    }
    const auto rows = static_cast<py::ssize_t>(file.Simulations());
    const BodyInfo& info = file.Bodies()[body];
    FloatArray translation({rows, py::ssize_t{3}});
    FloatArray rotation({rows, py::ssize_t{3}});
    py::object modes = py::none();
    MotionArrays out{translation.mutable_data(), rotation.mutable_data(), nullptr, info.modes.size()};
    if (info.flexible) {
        FloatArray modal({rows, static_cast<py::ssize_t>(info.modes.size())});
        out.modes = modal.mutable_data();
        modes = std::move(modal);
    }
    Unlocked(file, [&] { file.ReadMotion(body, out); });
    return py::make_tuple(std::move(translation), std::move(rotation), std::move(modes));
}

// (translation, rotation) of shape (simulations, bodies, 3), and the modes of each id of flexibleIds.
py::tuple ReadAll(OpenedFile& file, const std::vector<std::int32_t>& flexibleIds) {
    const auto rows = static_cast<py::ssize_t>(file.Simulations());
    const auto width = static_cast<py::ssize_t>(file.Bodies().size());
    FloatArray translation({rows, width, py::ssize_t{3}});
    FloatArray rotation({rows, width, py::ssize_t{3}});
    py::list modes;
    std::vector<float*> modeRows;
    for (const std::int32_t id : flexibleIds) {
        const std::optional<std::size_t> body = file.FindBody(true, id);
        const std::size_t count = body ? file.Bodies()[*body].modes.size() : 0;
        FloatArray modal({rows, static_cast<py::ssize_t>(count)});
        modeRows.push_back(modal.mutable_data());
        modes.append(std::move(modal));
    }
    Unlocked(file, [&] { file.ReadAll(translation.mutable_data(), rotation.mutable_data(), flexibleIds, modeRows); });
    return py::make_tuple(std::move(translation), std::move(rotation), std::move(modes));
}

FloatArray Markers(OpenedFile& file, bool moments) {
    const auto rows = static_cast<py::ssize_t>(file.Simulations());
    const auto markers = static_cast<py::ssize_t>(file.Markers().size());
    FloatArray out({rows, markers, py::ssize_t{3}});
    Unlocked(file, [&] { file.ReadMarkers(moments, out.mutable_data()); });
    return out;
}

py::object Frame(OpenedFile& file, std::uint64_t entry) {
    py::gil_scoped_release released;
    const std::lock_guard<std::mutex> held(file.Lock());
    const kvd::FrameRecord* frame = file.Frame(entry);
    py::gil_scoped_acquire acquired;
    return frame == nullptr ? py::none() : py::object(FrameDict(file.File(), entry, *frame));
}

// The header of kvd export's CSV of every body, in radians: the fixed columns, then one per mode number.
std::vector<std::string> ExportColumns(const OpenedFile& file) {
    const kvd::FramePlan& plan = file.File().Plan();
    std::vector<kvd::HostBody> bodies;
    for (std::size_t k = 0; k < kvd::HostBodyCount(plan); ++k) {
        bodies.push_back(kvd::HostBodyAt(plan, k));
    }
    std::vector<std::string> names;
    const std::string fixed = kvdtool::FixedColumns(false);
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
    const kvdtool::StepAtTime found = kvdtool::FindStepAtTime(file.File(), time, nearest);
    if (!found.entry) {
        throw py::key_error(kvdtool::NoStepAtTime(file.File(), asked, found, "nearest=True takes the closest"));
    }
    return *found.entry;
}

// kvd diff --json's document of the files at two paths, which the caller has found readable.
std::string Diff(const py::bytes& a, const py::bytes& b, double translation, double angleDegrees, double modal) {
    const std::string pathA = a;
    const std::string pathB = b;
    std::string document;
    {
        py::gil_scoped_release released;
        kvd::KvdFile fileA(pathA, false);
        kvd::KvdFile fileB(pathB, false);
        if (!fileA.valid || !fileB.valid) {
            throw std::runtime_error("a file to compare changed before it was read");
        }
        const kvdtool::DiffTolerances tolerances{translation, angleDegrees, modal};
        const kvdtool::DiffReport report = kvdtool::Compare(fileA, fileB, tolerances);
        kvdtool::WriteDiffJson([&document](std::string_view text) { document.append(text); },
                               kvdtool::TextOf(pathA), kvdtool::TextOf(pathB), tolerances, report);
    }
    return document;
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
        .def_property_readonly("kind", [](const OpenedFile& file) { return kvdpython::KindText(file.File().stream.kind); })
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
        .def("markers", &OpenedFile::Markers)
        .def("motion", &kvdpython::Motion, py::arg("body"))
        .def("read_all", &kvdpython::ReadAll, py::arg("flexible_ids"))
        .def("read_markers", &kvdpython::Markers, py::arg("moments"))
        .def("frame", &kvdpython::Frame, py::arg("entry"))
        .def("export_columns", &kvdpython::ExportColumns)
        .def("step_at_time", &kvdpython::StepAtTime, py::arg("time"), py::arg("asked"), py::arg("nearest"));
    module.def("diff", &kvdpython::Diff, py::arg("a"), py::arg("b"), py::arg("translation"), py::arg("angle_degrees"),
               py::arg("modal"));
}
