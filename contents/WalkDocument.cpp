#include "contents/WalkDocument.h"

#include <algorithm>
#include <numbers>
#include <string_view>
#include <utility>

#include "contents/NumberFormat.h"
#include "contents/OrderedWork.h"

namespace kvdtool {
namespace {

// What a sink writes, in order: fixed text, and simulations formatted a batch at a time on other
// threads while the walk goes on, on this thread, as a host's does.
class WalkOutput {
public:
    // Formats a batch's simulations; first tells whether the batch starts its subcase's list.
    using Format = void (*)(TextBuffer& text, const SimulationWalk* simulations, std::size_t count, bool first);

    WalkOutput(Sink sink, Format format) : format(format), work(AvailableCores() - 1, std::move(sink)) {}

    void Text(std::string text) {
        FlushBatch();
        work.Add([text = std::move(text)](unsigned, TextBuffer& buffer) { buffer.Append(text); });
    }
    void Simulation(SimulationWalk simulation, bool first) {
        if (!batch) {
            batch = std::make_shared<std::vector<SimulationWalk>>();
            batchFirst = first;
        }
        values += 1 + simulation.rigidParts.records.size() + simulation.flexibleParts.records.size();
        for (const ModalRead& modal : simulation.modal) {
            values += modal.values.size() / 8;
        }
        batch->push_back(std::move(simulation));
        if (values >= kBatchValues || batch->size() >= kBatchSimulations) {
            FlushBatch();
        }
    }
    void Finish() {
        FlushBatch();
        work.Finish();
    }

private:
    // A batch is formatted in about the time the walk takes for it, whatever the model's size.
    static constexpr std::size_t kBatchValues = 2048;
    static constexpr std::size_t kBatchSimulations = 64;

    void FlushBatch() {
        if (!batch) {
            return;
        }
        work.Add([simulations = std::move(batch), format = format, first = batchFirst](unsigned, TextBuffer& text) {
            format(text, simulations->data(), simulations->size(), first);
        });
        batch = nullptr;
        values = 0;
    }

    Format format;
    OrderedWork work;
    std::shared_ptr<std::vector<SimulationWalk>> batch;
    bool batchFirst = false;
    std::size_t values = 0;
};

// The JSON document is laid out to be read: two spaces a level, one member, body or modal list a line.
constexpr int kJsonIndent = 2;

// A printer of the walk's form, writing into text.
template <typename P>
P WalkPrinter(TextBuffer& text) {
    if constexpr (P::kJson) {
        return P(text, {}, kJsonIndent, true);
    } else {
        return P(text, {});
    }
}

double Degrees(float radians) { return static_cast<double>(radians) * 180.0 / std::numbers::pi; }

// The text's line of a flexible body's modes, after its row.
template <typename P>
void ModesRow(P& p, const ModalRead& modal) {
    p.Text("                     modes");
    if (!modal.found) {
        p.Text(" not found");
    }
    for (std::size_t k = 0; k < modal.values.size() && k < modal.indices.size(); ++k) {
        p.Integer(TextOnly(" q/"), modal.indices[k]);
        p.General(TextOnly("="), static_cast<double>(modal.values[k]), 6);
    }
    p.Text("\n");
}

// A data set: in the document whether it was read and its records, each a translation and Euler angles as
// the plug-in handed them; in the table a row per body, its translation to six decimals and its angles in
// degrees to three, a flexible body's row followed by its modes.
template <typename P>
void Pool(P& p, std::string_view key, std::string_view kind, const PoolRead& pool,
          const std::vector<ModalRead>& modal) {
    ObjectScope<P> scope(p, key, pool.records.empty() ? Layout::Inline : Layout::Lines);
    p.Bool(JsonOnly("read"), pool.read);
    if (!pool.read && pool.records.empty()) {
        p.Word(TextOnly("  "), kind);
        p.Text(": not read\n");
    }
    ListScope<P> records(p, "records", Layout::Lines);
    for (const BodyRecord& body : pool.records) {
        ObjectScope<P> record(p);
        p.Word(TextOnly("  ", -9), kind);
        p.Integer(Member("id", " ", 8), body.id);
        {
            ListScope<P> translation(p, "translation");
            for (const float value : body.value.translation) {
                p.Float(JsonOnly(), value);
                p.Fixed(TextOnly(" ", 12), value, 6);
            }
        }
        p.Text("  ");
        {
            ListScope<P> angles(p, "angles");
            for (const float value : body.value.angles) {
                p.Float(JsonOnly(), value);
                p.Fixed(TextOnly(" ", 9), Degrees(value), 3);
            }
        }
        p.Text("\n");
        if constexpr (!P::kJson) {
            const auto found = std::find_if(modal.begin(), modal.end(),
                                            [&body](const ModalRead& bodyModal) { return bodyModal.id == body.id; });
            if (found != modal.end()) {
                ModesRow(p, *found);
            }
        }
    }
}

// One simulation: in the table its line, the column heads and a row per body.
template <typename P>
void Simulation(P& p, const SimulationWalk& simulation) {
    ObjectScope<P> scope(p, {}, Layout::Lines);
    p.Integer(JsonOnly("index"), simulation.index);
    p.Float(JsonOnly("syncValue"), simulation.syncValue);
    p.Name(Member("label", "\n"), simulation.label);
    p.Integer(TextOnly("  (simulation "), simulation.index);
    p.Bool(TextOnly(")  forces "), simulation.forcesRead);
    p.Bool(TextOnly(", moments "), simulation.momentsRead);
    p.Text("\n  body            id            x            y            z    a1 (deg)  a2 (deg)  a3 (deg)\n");
    Pool(p, "rigidParts", "rigid", simulation.rigidParts, {});
    Pool(p, "flexibleParts", "flexible", simulation.flexibleParts, simulation.modal);
    for (const auto& [key, read] : {std::pair{"forces", simulation.forcesRead}, {"moments", simulation.momentsRead}}) {
        ObjectScope<P> set(p, key);
        p.Bool(JsonOnly("read"), read);
    }
    ListScope<P> modal(p, "modal", Layout::Lines);
    for (const ModalRead& body : simulation.modal) {
        ObjectScope<P> record(p);
        p.Integer(JsonOnly("id"), body.id);
        p.Bool(JsonOnly("found"), body.found);
        {
            ListScope<P> values(p, "values");
            for (const float value : body.values) {
                p.Float(JsonOnly(), value);
            }
        }
        ListScope<P> indices(p, "indices");
        for (const std::int64_t index : body.indices) {
            p.Integer(JsonOnly(), index);
        }
    }
}

// A batch of a subcase's simulations, in the document's scopes around them: the document, its subcases,
// the subcase and its list of simulations, which first tells whether the batch starts.
template <typename P>
void Simulations(TextBuffer& text, const SimulationWalk* simulations, std::size_t count, bool first) {
    P printer = WalkPrinter<P>(text);
    printer.Resume(false, Layout::Lines, false);
    printer.Resume(true, Layout::Lines, false);
    printer.Resume(false, Layout::Lines, false);
    printer.Resume(true, Layout::Lines, first);
    for (std::size_t k = 0; k < count; ++k) {
        Simulation(printer, simulations[k]);
    }
}

// The walk as it goes, the table or the document: the head and each subcase's opening and closing here,
// the simulations a batch at a time beside the walk.
template <typename P>
class Printed : public WalkSink {
public:
    explicit Printed(Sink sink) : output(std::move(sink), Simulations<P>), printer(WalkPrinter<P>(text)) {}

    void Head(const WalkHead& head) override {
        opened = head.opened;
        printer.Object({}, Layout::Lines);
        {
            ObjectScope<P> reader(printer, "reader");
            printer.Name(Member("name", "reader  "), head.name);
            printer.Name(Member("filter", "  ["), head.filter);
        }
        printer.Name(Member("file", "]\nfile    "), head.file);
        printer.Bool(Member("probe", "  probe "), head.probe);
        printer.Bool(Member("opened", ", opened "), head.opened);
        printer.Text("\n");
        printer.List("subcases", Layout::Lines);
        Flush();
    }
    void NoSubcase() override {
        if (opened) {
            printer.Text("the result has no subcase\n");
        }
    }
    void SubcaseStart(const SubcaseHead& subcase) override {
        printer.Object({}, Layout::Lines);
        printer.Name(Member("label", "subcase "), subcase.label);
        printer.Text(":");
        {
            ListScope<P> dataTypes(printer, "dataTypes", Layout::Lines);
            for (const DataTypeInfo& dataType : subcase.dataTypes) {
                ObjectScope<P> scope(printer);
                printer.Name(Member("name", " "), dataType.name);
                printer.Text(" (");
                {
                    ListScope<P> attributes(printer, "attributes");
                    for (std::size_t i = 0; i < dataType.attributes.size(); ++i) {
                        printer.Name(Member({}, i > 0 ? ", " : ""), dataType.attributes[i]);
                    }
                }
                printer.Text(")");
            }
        }
        printer.Unsigned(TextOnly(", "), subcase.simulations);
        printer.Text(" simulations\n");
        printer.List("simulations", Layout::Lines);
        Flush();
        first = true;
    }
    void Simulation(SimulationWalk simulation) override {
        output.Simulation(std::move(simulation), first);
        if (first) {
            printer.Written();
        }
        first = false;
    }
    void SubcaseEnd() override {
        printer.EndList();
        printer.EndObject();
    }
    void End() override {
        printer.EndList();
        printer.EndObject();
        Flush();
        output.Finish();
    }
    void Stop() override { output.Finish(); }

private:
    void Flush() {
        if (text.Size() > 0) {
            output.Text(std::string(text.View()));
            text.Clear();
        }
    }

    WalkOutput output;
    TextBuffer text;
    P printer;
    bool opened = false;
    bool first = true;
};

}  // namespace

std::unique_ptr<WalkSink> PrintedWalk(bool json, Sink sink) {
    if (json) {
        return std::make_unique<Printed<JsonPrinter>>(std::move(sink));
    }
    return std::make_unique<Printed<TextPrinter>>(std::move(sink));
}

}  // namespace kvdtool
