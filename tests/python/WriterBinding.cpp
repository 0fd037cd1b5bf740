// kvd_testwriter: the Kvd writer library for the Python module's tests, its description as Python objects.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/writer/KvdWriter.h"

namespace py = pybind11;
using namespace kvdwriter;

namespace {

// Passing pointer and size keeps zero bytes inside the file image, where a plain C string would
// end at the first one. The bytes object holds its own copy, so the local vector may go out of
// scope.
py::bytes Bytes(const FileContent& content) {
    const std::vector<unsigned char> bytes = Build(content);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// The name given here must match the file name of the built module, or Python cannot import it.
// Lists are converted to vectors by copying, so a Block or Step changed after it was passed to
// File leaves that File as it was.
PYBIND11_MODULE(kvd_testwriter, module) {
    module.doc() = "The project's Kvd writer, for tests";
    py::enum_<Endian>(module, "Endian").value("Little", Endian::Little).value("Big", Endian::Big);
    py::class_<MemberContent>(module, "Member")
        .def(py::init([](const py::bytes& name, std::int32_t id) { return MemberContent{std::string(name), id}; }),
             py::arg("name"), py::arg("id"))
        .def_readwrite("name", &MemberContent::name)
        .def_readwrite("id", &MemberContent::id);
    // The three counts are not constructor arguments: they keep the defaults of BlockContent until
    // a test assigns them, which lets it set a count apart from the real lists.
    py::class_<BlockContent>(module, "Block")
        .def(py::init([](std::int32_t typeCode, const py::bytes& name, std::vector<std::string> components,
                         std::vector<MemberContent> members) {
                 BlockContent block;
                 block.typeCode = typeCode;
                 block.name = name;
                 block.components = std::move(components);
                 block.members = std::move(members);
                 return block;
             }),
             py::arg("type_code"), py::arg("name"), py::arg("components"), py::arg("members"))
        .def_readwrite("member_count", &BlockContent::memberCount)
        .def_readwrite("component_count", &BlockContent::componentCount)
        .def_readwrite("name_length", &BlockContent::nameLength);
    py::class_<StepContent>(module, "Step")
        .def(py::init([](float time, std::vector<float> values) {
                 StepContent step;
                 step.time = time;
                 step.values = std::move(values);
                 return step;
             }),
             py::arg("time"), py::arg("values"))
        .def_readwrite("step_number", &StepContent::stepNumber)
        .def_readwrite("omit_step_number", &StepContent::omitStepNumber);
    // The blocks and steps are fixed at construction and not readable afterwards, while the
    // version, the two counts and the truncation point can be assigned before build or write.
    py::class_<FileContent>(module, "File")
        .def(py::init([](Endian endian, std::vector<BlockContent> blocks, std::vector<StepContent> steps) {
                 FileContent content;
                 content.endian = endian;
                 content.blocks = std::move(blocks);
                 content.steps = std::move(steps);
                 return content;
             }),
             py::arg("endian"), py::arg("blocks"), py::arg("steps"))
        .def_readwrite("version", &FileContent::version)
        .def_readwrite("step_count", &FileContent::stepCount)
        .def_readwrite("block_count", &FileContent::blockCount)
        .def_readwrite("truncate_at", &FileContent::truncateAt)
        .def("build", &Bytes)
        .def("write", [](const FileContent& content, const std::string& path) {
            // WriteFile reports failure by returning false, which a Python caller could overlook,
            // so it is raised as a ValueError.
            if (!WriteFile(path, Build(content))) {
                throw py::value_error("cannot write " + path);
            }
        });
    // Takes the blocks alone, so a test can ask for the count before it has made a Step or a File.
    module.def("value_count", &ValueCount, py::arg("blocks"));
}
