// kvd diff's report as one call sequence of the output layer (contents/Printer.h): kvd writes it as text
// or as JSON, the Python module builds its mapping from the same calls, so every form says the same.
//
// The text lists what differs: with -v first a line per measure beyond its tolerance, as the walk meets
// them; then a line per differing host body, per differing block member's measure, per simulation or body
// of one file only, and per layout difference; the time pairing; and the summary with the verdict. The JSON
// document holds every body and every block measure, differing or not, under the same names.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contents/DiffOptions.h"
#include "contents/DiffReport.h"
#include "contents/Printer.h"

namespace kvdtool {
namespace diffdocument {

// The text lists this many times of one side's simulations; the JSON document lists them all.
inline constexpr std::size_t kTimesListed = 20;

// Only a count of 1 takes the singular, so 0 reads "0 bodies".
inline std::string Counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The switch has no default, so a compiler that checks enum switches can point out an enumerator
// added without a name. Value leaves the switch by break and shares the final return.
inline const char* QuantityName(Quantity quantity) {
    switch (quantity) {
        case Quantity::Translation:
            return "translation";
        case Quantity::Rotation:
            return "rotation";
        case Quantity::Mode:
            return "mode";
        case Quantity::Position:
            return "position";
        case Quantity::Orientation:
            return "orientation";
        case Quantity::Modal:
            return "modal";
        case Quantity::Force:
            return "force";
        case Quantity::Moment:
            return "moment";
        case Quantity::Value:
            break;
    }
    return "value";
}

// The quantities whose difference is an angle. The callers use this for the unit after a
// difference; every other quantity is printed without one.
inline bool InDegrees(Quantity quantity) { return quantity == Quantity::Rotation || quantity == Quantity::Orientation; }

// One file's step, "step S (simulation I, time T)" or "step 0 (the reference step, time T)"; in JSON
// stepX, simulationX (null for the reference step) and timeX. text: whether the text shows it.
template <typename P>
void StepFields(P& p, bool b, std::size_t step, std::size_t simulation, float time, bool text) {
    // The flag text governs the text form alone; the last flag of each Field stays true, so the
    // JSON keys are written even where the text is silent.
    p.Unsigned(Field{b ? "stepB" : "stepA", "step ", text, true}, step);
    // Step 0 has no simulation, so the simulation argument is ignored and the key is written as
    // null rather than dropped. Either branch opens the parenthesis that the time below continues
    // and the last Text closes.
    if (step == 0) {
        p.Null(JsonOnly(b ? "simulationB" : "simulationA"));
        if (text) {
            p.Text(" (the reference step");
        }
    } else {
        p.Unsigned(Field{b ? "simulationB" : "simulationA", " (simulation ", text, true}, simulation);
    }
    p.Float(Field{b ? "timeB" : "timeA", ", time ", text, true}, time);
    if (text) {
        p.Text(")");
    }
}

// A step pair; the text names B's step only where it or its time is not A's.
template <typename P>
void StepPairFields(P& p, const StepPair& step) {
    // One differing part is enough to spell out both sides. Simulations paired under a time
    // tolerance at 0.5 and 0.5001 give "step ... in A, step ... in B" even when their numbers
    // agree. Times compare as floats, so -0 and 0 count as the same.
    const bool otherB =
        step.stepA != step.stepB || step.simulationA != step.simulationB || step.timeA != step.timeB;
    StepFields(p, false, step.stepA, step.simulationA, step.timeA, true);
    if (otherB) {
        p.Text(" in A, ");
    }
    // B's fields are always sent, with otherB as the text flag, so the JSON object has the same
    // six keys for each pair.
    StepFields(p, true, step.stepB, step.simulationB, step.timeB, otherB);
    if (otherB) {
        p.Text(" in B");
    }
}

// An empty time writes null under its key and nothing in the text, not even the label, so callers
// can pass labels such as " at " without testing first. With text false, a time that is set still
// reaches the JSON.
template <typename P>
void OptionalTime(P& p, std::string_view key, std::string_view label, const std::optional<float>& time,
                  bool text = true) {
    if (time) {
        p.Float(Field{key, label, text, true}, *time);
    } else {
        p.Null(JsonOnly(key));
    }
}

// The empty case returns before the label is written, so the text gets no dangling " at ". A step
// that is set becomes a nested object under key.
template <typename P>
void OptionalStep(P& p, std::string_view key, std::string_view label, const std::optional<StepPair>& step) {
    if (!step) {
        p.Null(JsonOnly(key));
        return;
    }
    p.Text(label);
    ObjectScope<P> scope(p, key);
    StepPairFields(p, *step);
}

// The label carries no trailing space because each value brings its own leading one: the label "
// A" and three values give " A x y z".
template <typename P>
void Values(P& p, std::string_view key, const char* label, std::span<const float> values) {
    p.Text(label);
    ListScope<P> list(p, key);
    for (const float value : values) {
        p.Float(Member({}, " "), value);
    }
}

// The separator goes only between names, not before the first, so the list fits directly inside
// the parentheses WriteDiffResult puts around a pose's components.
template <typename P>
void Names(P& p, std::string_view key, const std::vector<std::string>& names) {
    ListScope<P> list(p, key);
    for (std::size_t k = 0; k < names.size(); ++k) {
        p.Name(Member({}, k == 0 ? "" : " "), names[k]);
    }
}

}  // namespace diffdocument

// The paths and what was asked: the tolerances by the option table's report keys, a time tolerance only
// when one pairs times.
template <typename P>
void WriteDiffStart(P& p, std::string_view a, std::string_view b, const DiffSettings& settings) {
    p.Name(JsonOnly("a"), a);
    p.Name(JsonOnly("b"), b);
    ObjectScope<P> asked(p, "tolerances");
    // The options' number accessors are called on a local copy, since settings is const here; the
    // caller's settings stay as they are.
    DiffSettings values = settings;
    for (const DiffOption& option : DiffOptions()) {
        // The null test has to come first, because the later conditions call number. A time
        // tolerance of 0 pairs equal times only, so it is left out; any other tolerance is written
        // even when it is 0.
        if (option.number != nullptr && !option.reportKey.empty() &&
            !(option.kind == DiffOption::TimeTolerance && option.number(values) == 0.0)) {
            p.Double(JsonOnly(option.reportKey), option.number(values));
        }
    }
}

// -v: one line of text, or one object of the "differences" list, per measure beyond its tolerance. The
// host's: "step S (simulation I, time T): KIND ID QUANTITY A VALUES B VALUES difference D"; a block's:
// "step S (...): block "NAME" member ID COMPONENT A VALUE B VALUE difference D", with position or
// orientation for COMPONENT where the pose is measured.
template <typename P>
void WriteDifference(P& p, const StepPair& step, const DifferencePlace& place, const QuantityDifference& quantity) {
    using namespace diffdocument;
    {
        // The braces end the line's object before Spill is called, so the call comes between two
        // complete records and not in the middle of one.
        ObjectScope<P> line(p);
        StepPairFields(p, step);
        // A set body pointer marks a host measure; otherwise place.block must point to a block,
        // which is used without a further test. Both branches write the same JSON keys, with null
        // where one does not apply, so a reader can treat all entries alike.
        if (place.body != nullptr) {
            p.Word(Member("kind", ": "), KindName(*place.body));
            p.Integer(Member("id", " "), place.body->id);
            p.Null(JsonOnly("block"));
            p.Word(Member("quantity", " "), QuantityName(quantity.quantity));
            p.Null(JsonOnly("component"));
            if (quantity.quantity == Quantity::Mode) {
                p.Integer(Member("mode", " "), quantity.mode);
            } else {
                p.Null(JsonOnly("mode"));
            }
        } else {
            const BlockComparison& block = *place.block.block;
            const BlockMeasure& measure = block.measures[place.block.measure];
            // A pose measure covers several components at once and is named by its quantity. Any
            // other measure stands for one component and is named by the first entry of names,
            // which therefore must not be empty.
            const bool pose = measure.quantity == Quantity::Position || measure.quantity == Quantity::Orientation;
            p.Word(Member("kind", ": "), "block");
            p.Name(Member("block", " \""), block.name);
            p.Text("\"");
            p.Integer(Member("id", " member "), block.members[place.block.member].id);
            // The text shows the quantity only for a pose. For a single component the JSON still
            // says which kind of quantity it is, while the text gives just the component's name.
            p.Word(Field{"quantity", " ", pose, true}, QuantityName(quantity.quantity));
            if (pose) {
                p.Null(JsonOnly("component"));
            } else {
                p.Name(Member("component", " "), measure.names.front());
            }
            p.Null(JsonOnly("mode"));
        }
        Values(p, "valuesA", " A", quantity.a);
        Values(p, "valuesB", " B", quantity.b);
        p.Double(Member("difference", " difference "), quantity.difference);
        // The unit belongs to the difference alone. For a host rotation the values printed before
        // it are the angles in radians, so one line holds both units.
        p.Text(InDegrees(quantity.quantity) ? " deg\n" : "\n");
    }
    p.Spill();
}

// Everything after the walk: bodies, blocks, what one file has alone, the layout, the pairing and the verdict.
template <typename P>
void WriteDiffResult(P& p, const DiffReport& report, const DiffSettings& settings) {
    using namespace diffdocument;
    {
        ListScope<P> list(p, "bodies", Layout::Lines);
        for (const BodySummary& summary : report.summaries) {
            // Differs() is also true when a mode number is on one side only, so a body can be
            // listed here with all its differences within tolerance and no firstBeyond time.
            if (!P::kJson && !summary.Differs()) {
                continue;
            }
            {
                ObjectScope<P> body(p);
                p.Word(Member("kind"), KindName(summary.body));
                p.Integer(Member("id", " "), summary.body.id);
                p.Double(Member("maxTranslation", ": max translation "), summary.maxTranslation);
                OptionalTime(p, "maxTranslationAt", " at ", summary.maxTranslationAt);
                p.Double(Member("maxAngleDegrees", ", max rotation "), summary.maxAngleDegrees);
                p.Text(" deg");
                OptionalTime(p, "maxAngleAt", " at ", summary.maxAngleAt);
                // A maxModal of 0 would read as agreement even where no coordinate was compared.
                // The text therefore shows it only once maxModalAt is set; the JSON keeps the 0
                // and marks the case by a null maxModalAt.
                const bool modal = summary.body.flexible && summary.maxModalAt.has_value();
                p.Double(Field{"maxModal", ", max modal ", modal, true}, summary.maxModal);
                OptionalTime(p, "maxModalAt", " at ", summary.maxModalAt, modal);
                if (summary.body.flexible && !modal) {
                    p.Text(", no mode number on both sides");
                }
                OptionalTime(p, "firstBeyond", "; beyond tolerance first at ", summary.firstBeyond);
                // Pointers to the lists are paired with their labels, so neither list is copied.
                // The numbers are for the text only, as in "; modes only in A: 7 9"; the JSON has
                // them in the "modes" list further down.
                for (const auto& [label, modes] : {std::pair{"; modes only in A:", &summary.modesOnlyInA},
                                                   std::pair{"; modes only in B:", &summary.modesOnlyInB}}) {
                    if (!modes->empty()) {
                        p.Text(label);
                    }
                    for (const std::int64_t mode : *modes) {
                        p.Integer(TextOnly(" "), mode);
                    }
                }
                p.Text("\n");
            }
            p.Spill();
        }
    }
    {
        ListScope<P> list(p, "blocks", Layout::Lines);
        for (const BlockComparison& block : report.blocks) {
            // The JSON nests measures in members in blocks, whereas the text is flat. The names
            // and indices at the outer levels are therefore JSON only, and a block without a
            // differing measure adds no line of text.
            ObjectScope<P> object(p);
            p.Name(JsonOnly("name"), block.name);
            p.Unsigned(JsonOnly("indexA"), block.a);
            p.Unsigned(JsonOnly("indexB"), block.b);
            ListScope<P> members(p, "members");
            for (std::size_t m = 0; m < block.members.size(); ++m) {
                const BlockComparison::Member& member = block.members[m];
                ObjectScope<P> scope(p);
                p.Integer(JsonOnly("id"), member.id);
                p.Name(JsonOnly("name"), member.name);
                ListScope<P> measures(p, "measures");
                for (std::size_t n = 0; n < block.measures.size(); ++n) {
                    const BlockMeasure& measure = block.measures[n];
                    // The member's position comes first and the measure's second; both index the
                    // same lists the loops run over.
                    const MeasureSummary& summary = block.Summary(m, n);
                    if (!P::kJson && !summary.Differs()) {
                        continue;
                    }
                    const bool pose =
                        measure.quantity == Quantity::Position || measure.quantity == Quantity::Orientation;
                    {
                        ObjectScope<P> line(p);
                        // Each text line has to name its block and member again, as nothing was
                        // printed for them above. The index shown is A's; B's may differ and is
                        // found in the JSON as indexB.
                        p.Unsigned(TextOnly("block ["), block.a);
                        p.Name(TextOnly("] \""), block.name);
                        p.Integer(TextOnly("\" member "), member.id);
                        p.Name(TextOnly(" \""), member.name);
                        p.Text("\" ");
                        // A pose reads as the quantity with its components in parentheses,
                        // "position (x y z)". For a single component the quantity and the
                        // parentheses fall away and the name alone remains.
                        p.Word(Field{"quantity", "", pose, true}, QuantityName(measure.quantity));
                        p.Text(pose ? " (" : "");
                        Names(p, "components", measure.names);
                        p.Text(pose ? ")" : "");
                        p.Double(Member("maxDifference", ": max difference "), summary.max);
                        p.Text(InDegrees(measure.quantity) ? " deg" : "");
                        OptionalStep(p, "maxAt", " at ", summary.maxAt);
                        OptionalStep(p, "firstBeyond", "; beyond tolerance first at ", summary.firstBeyond);
                        p.Text("\n");
                    }
                    p.Spill();
                }
            }
        }
    }
    // A comes first, then B. The object is opened even when that side has nothing of its own, so
    // the JSON has both keys in any case.
    for (const bool b : {false, true}) {
        const std::vector<float>& times = b ? report.onlyInB : report.onlyInA;
        const std::vector<BodyId>& bodies = b ? report.bodies.onlyInB : report.bodies.onlyInA;
        // The same flag guards the opening words and the closing newline, so an empty side leaves
        // no blank line and a side with only times or only bodies still gets its line ended.
        const bool shown = !times.empty() || !bodies.empty();
        ObjectScope<P> only(p, b ? "onlyInB" : "onlyInA");
        if (shown) {
            p.Text(b ? "only in B: " : "only in A: ");
        }
        {
            ListScope<P> list(p, "simulations");
            if (!times.empty()) {
                p.Text(Counted(times.size(), "simulation", "simulations") + " at");
            }
            for (std::size_t k = 0; k < times.size(); ++k) {
                // The limit affects the text flag only. With 23 times the text lists the first 20
                // and ends in " and 3 more"; with exactly 20 nothing is added, while the JSON
                // holds each one.
                p.Float(Field{{}, " ", k < kTimesListed, true}, times[k]);
                p.Spill();
            }
            if (times.size() > kTimesListed) {
                p.Unsigned(TextOnly(" and "), times.size() - kTimesListed);
                p.Text(" more");
            }
        }
        {
            ListScope<P> list(p, "bodies");
            if (!bodies.empty()) {
                // The "; " is needed only after a list of times. Without one the line starts
                // directly with the count of bodies.
                p.Text((times.empty() ? "" : "; ") + Counted(bodies.size(), "body", "bodies") + ":");
            }
            for (const BodyId& body : bodies) {
                p.Word(TextOnly(" "), KindName(body));
                p.Integer(Member({}, " "), body.id);
            }
        }
        if (shown) {
            p.Text("\n");
        }
    }
    {
        ListScope<P> list(p, "layout");
        for (const LayoutDifference& difference : report.layout) {
            ObjectScope<P> line(p);
            // At least one of the two indices must be set, since B's is read without a test when
            // A's is empty. The text shows A's index if there is one; the JSON writes both, null
            // for the side without the block.
            p.Unsigned(TextOnly("layout: block ["), difference.indexA ? *difference.indexA : *difference.indexB);
            p.Name(Member("block", "] \""), difference.block);
            p.Text("\"");
            for (const auto& [key, index] : {std::pair{"indexA", &difference.indexA},
                                             std::pair{"indexB", &difference.indexB}}) {
                if (*index) {
                    p.Unsigned(JsonOnly(key), **index);
                } else {
                    p.Null(JsonOnly(key));
                }
            }
            // An absent member or component adds nothing to the text and null to the JSON. The
            // member's id and name go together, so both keys become null at once.
            if (difference.member) {
                p.Integer(Member("member", " member "), *difference.member);
                p.Name(Member("memberName", " \""), difference.memberName);
                p.Text("\"");
            } else {
                p.Null(JsonOnly("member"));
                p.Null(JsonOnly("memberName"));
            }
            if (difference.component) {
                p.Name(Member("component", " component \""), *difference.component);
                p.Text("\"");
            } else {
                p.Null(JsonOnly("component"));
            }
            // The last case gives only the beginning of its phrase, which the code below
            // completes: codes 3 and 5 become "type code 3 in A, 5 in B".
            std::string what = difference.what == LayoutDifference::OnlyInA   ? "only in A"
                               : difference.what == LayoutDifference::OnlyInB ? "only in B"
                                                                               : "type code ";
            if (difference.what == LayoutDifference::TypeCode) {
                what += std::to_string(difference.typeCodeA) + " in A, " + std::to_string(difference.typeCodeB) + " in B";
            }
            p.Word(Member("difference", ": "), what);
            p.Text("\n");
        }
    }
    {
        // The text has shown these numbers on the bodies' own lines, so everything here is for the
        // JSON. Only bodies with a one-sided mode number get an entry, found by kind and id; an
        // entry holds both lists, of which one may be empty.
        ListScope<P> modes(p, "modes");
        for (const BodySummary& summary : report.summaries) {
            if (!summary.modesOnlyInA.empty() || !summary.modesOnlyInB.empty()) {
                ObjectScope<P> body(p);
                p.Word(JsonOnly("kind"), KindName(summary.body));
                p.Integer(JsonOnly("id"), summary.body.id);
                for (const auto& [key, list] : {std::pair{"onlyInA", &summary.modesOnlyInA},
                                                std::pair{"onlyInB", &summary.modesOnlyInB}}) {
                    ListScope<P> scope(p, key);
                    for (const std::int64_t mode : *list) {
                        p.Integer(JsonOnly(), mode);
                    }
                }
            }
        }
    }
    {
        ObjectScope<P> matched(p, "matched");
        p.Unsigned(JsonOnly("simulations"), report.matchedSimulations);
        p.Unsigned(JsonOnly("bodies"), report.summaries.size());
        p.Unsigned(JsonOnly("blocks"), report.blocks.size());
        // Without a time tolerance these two keys are missing from the JSON. With one they are
        // written even when all paired times are equal, but the text gets its line only if at
        // least one pair differs.
        if (report.timeTolerance > 0.0) {
            // With a time tolerance, how far the times of the matched simulations are apart.
            const bool line = report.differentTimes > 0;
            p.Text(line ? "times: " : "");
            p.Unsigned(Field{"differentTimes", "", line, true}, report.differentTimes);
            p.Text(!line                          ? ""
                   : report.differentTimes == 1 ? " matched simulation has different times in A and B, at most"
                                                : " matched simulations have different times in A and B, at most");
            p.Double(Field{"maxTimeDifference", " ", line, true}, report.maxTimeDifference);
            p.Text(line ? " apart; the bodies' times above are A's\n" : "");
        }
        if (report.commonTimes) {
            p.Bool(JsonOnly("commonTimes"), true);
            p.Unsigned(Member("leftOutA", "common times: left out "), report.leftOutA);
            // The noun follows A's count alone and B's number stands without one: "left out 1
            // simulation of A and 3 of B".
            p.Text(report.leftOutA == 1 ? " simulation of A and " : " simulations of A and ");
            p.Unsigned(Member("leftOutB"), report.leftOutB);
            p.Text(" of B, whose times pair with none of the other's\n");
        }
    }
    // The key exists only when no simulations paired, so readers of the JSON have to treat it as
    // optional.
    if (report.nonePaired) {
        p.Word(Member("hint"), NonePairedText(report));
        p.Text("\n");
    }
    // The summary, text only: the JSON document says the same in the objects above.
    std::string line = "summary: " + Counted(report.matchedSimulations, "simulation", "simulations") + ", " +
                       Counted(report.summaries.size(), "body", "bodies") + " and " +
                       Counted(report.blocks.size(), "block", "blocks") + " matched; ";
    if (report.Within()) {
        line += "within tolerance";
    } else {
        std::vector<std::string> parts;
        // Zero counts add no part, so the summary names only what is really different, in the
        // order of the calls below.
        const auto add = [&parts](std::size_t count, const char* one, const char* many) {
            if (count > 0) {
                parts.push_back(Counted(count, one, many));
            }
        };
        add(report.BodiesDiffering(), "body differs", "bodies differ");
        add(report.BlockMeasuresDiffering(), "block component differs", "block components differ");
        add(report.onlyInA.size(), "simulation only in A", "simulations only in A");
        add(report.onlyInB.size(), "simulation only in B", "simulations only in B");
        add(report.bodies.onlyInA.size(), "body only in A", "bodies only in A");
        add(report.bodies.onlyInB.size(), "body only in B", "bodies only in B");
        add(report.layout.size(), "layout difference", "layout differences");
        // With common times the simulations left out are counted apart, in leftOutA and leftOutB,
        // so a comparison without a single pair is given its own reason here.
        if (report.commonTimes && report.nonePaired) {
            parts.emplace_back("no common time");
        }
        // This relies on Within() being false only when at least one part was added above. A new
        // reason for a difference needs its own part here as well, or parts[0] would read from an
        // empty vector.
        line += "different: " + parts[0];
        for (std::size_t k = 1; k < parts.size(); ++k) {
            line += ", " + parts[k];
        }
    }
    p.Text(line);
    p.Text(" (tolerances:");
    DiffSettings values = settings;
    // Options may be skipped, so the position in the table does not tell which one is printed
    // first. The separator starts as a space and becomes a comma after the first one written.
    const char* separator = " ";
    for (const DiffOption& option : DiffOptions()) {
        if (option.number == nullptr || option.reportLabel.empty()) {
            continue;
        }
        const double value = option.number(values);
        // A time tolerance is left out when the report's is 0, and the relative one when its value
        // is 0, as it then loosens nothing: 0 times any finite magnitude is 0. The other
        // tolerances are shown even at 0, where they ask for exact equality.
        if (option.kind == DiffOption::TimeTolerance ? report.timeTolerance == 0.0
                                                     : option.reportKey == "relative" && value == 0.0) {
            continue;
        }
        p.Text(separator);
        p.Text(option.reportLabel);
        p.Double(TextOnly(" "), value);
        p.Text(option.reportUnit);
        separator = ", ";
    }
    p.Text(")\n");
    p.Bool(JsonOnly("within"), report.Within());
}

// The whole document, the -v differences written as the walk meets them, so memory does not grow with
// them; answers the report. Throws what Compare throws.
template <typename P>
DiffReport WriteDiff(P& p, kvd::KvdFile& a, kvd::KvdFile& b, std::string_view pathA, std::string_view pathB,
                     const DiffSettings& settings, CompareOptions options) {
    // Declared first, this scope is closed last, after the result has been written. The paths and
    // tolerances go out before the comparison starts, so they have already been written if Compare
    // throws.
    ObjectScope<P> document(p, {}, Layout::Lines);
    WriteDiffStart(p, pathA, pathB, settings);
    // The list has to stay open across the call of Compare but exists only with -v, hence the
    // optional. Without -v the JSON has no "differences" key at all.
    std::optional<ListScope<P>> differences;
    if (settings.verbose) {
        differences.emplace(p, "differences", Layout::Lines);
        // Compare calls this during its walk, so each line is written at once and not collected.
        // Options was passed by value, so the caller's own copy does not get this callback, which
        // refers to p.
        options.beyond = [&p](const StepPair& step, const DifferencePlace& place, const QuantityDifference& quantity) {
            WriteDifference(p, step, place, quantity);
        };
    }
    DiffReport report = Compare(a, b, settings, options);
    // The list must be closed before the results are written. Left open, it would take in "bodies"
    // and the keys after it, which belong to the document itself.
    differences.reset();
    WriteDiffResult(p, report, settings);
    return report;
}

}  // namespace kvdtool
