// The output layer's back end for Python: a report's call sequence (contents/Printer.h) builds the dicts,
// lists and numbers of the document kvd writes as JSON, under the same keys, so a mapping the module hands
// back says what kvd --json says without being parsed back from text. Floats are Python floats of the very
// float or double (NaN and the infinities as themselves), names str as kvd writes them.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contents/Names.h"
#include "contents/Printer.h"

namespace kvdpython {

class PythonPrinter {
public:
    static constexpr bool kJson = true;

    // Each call takes the interpreter's lock for itself, so a report may be written with it released.
    PythonPrinter() = default;
    PythonPrinter(const PythonPrinter&) = delete;
    PythonPrinter& operator=(const PythonPrinter&) = delete;

    void Object(std::string_view key = {}, kvdtool::Layout = kvdtool::Layout::Inline) {
        pybind11::gil_scoped_acquire held;
        Open(key, pybind11::dict());
    }
    void EndObject() { Close(); }
    void List(std::string_view key = {}, kvdtool::Layout = kvdtool::Layout::Inline) {
        pybind11::gil_scoped_acquire held;
        Open(key, pybind11::list());
    }
    void EndList() { Close(); }

    void Text(std::string_view) {}
    void Spill() {}
    void Float(const kvdtool::Field& field, float value) { Put(field, [value] { return pybind11::float_(value); }); }
    void Double(const kvdtool::Field& field, double value) { Put(field, [value] { return pybind11::float_(value); }); }
    void Integer(const kvdtool::Field& field, std::int64_t value) {
        Put(field, [value] { return pybind11::int_(value); });
    }
    void Unsigned(const kvdtool::Field& field, std::uint64_t value) {
        Put(field, [value] { return pybind11::int_(value); });
    }
    void Name(const kvdtool::Field& field, std::string_view bytes) {
        Put(field, [bytes] { return pybind11::str(kvdtool::TextOf(bytes)); });
    }
    void Word(const kvdtool::Field& field, std::string_view word) {
        Put(field, [word] { return pybind11::str(word.data(), word.size()); });
    }
    void Bool(const kvdtool::Field& field, bool value) { Put(field, [value] { return pybind11::bool_(value); }); }
    void Null(const kvdtool::Field& field) { Put(field, [] { return pybind11::none(); }); }

    // The document written, once its outermost scope closed; call with the lock held.
    pybind11::object Take() { return std::move(document); }

private:
    template <typename Make>
    void Put(const kvdtool::Field& field, Make&& make) {
        if (!field.json) {
            return;
        }
        pybind11::gil_scoped_acquire held;
        Add(field.key, make());
    }
    void Add(std::string_view key, pybind11::object value) {
        if (open.empty()) {
            document = std::move(value);
        } else if (pybind11::isinstance<pybind11::list>(open.back())) {
            open.back().cast<pybind11::list>().append(std::move(value));
        } else {
            open.back()[pybind11::str(key.data(), key.size())] = std::move(value);
        }
    }
    void Open(std::string_view key, pybind11::object container) {
        Add(key, container);
        open.push_back(std::move(container));
    }
    void Close() {
        pybind11::gil_scoped_acquire held;
        open.pop_back();
    }

    std::vector<pybind11::object> open;  // the scopes open, innermost last
    pybind11::object document;
};

}  // namespace kvdpython
