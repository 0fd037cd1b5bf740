// The comparison's options, for kvd diff and Python's diff() alike.
#include "contents/DiffOptions.h"

#include <cmath>

#include "contents/NumberFormat.h"

namespace kvdtool {
namespace {

// Keeps the settings a comparison accepts in one constant table and answers what a front end needs
// to know of it: which options there are, which one a keyword means, and whether a number may
// become an option's value. A row stores no value; its accessor returns a reference into the
// DiffSettings passed to it, through which a default is read or a new value written. Tolerance and
// TimeTolerance rows set the number accessor and leave flag null, Flag rows the reverse, so kind
// decides which may be called. CheckDiffValue stores nothing, so it has to be asked before the
// value is assigned.
constexpr DiffOption kOptions[] = {
    {"tolerance", 0, DiffOption::Tolerance, "T",
     "largest length difference that passes: of the host's translations and of the blocks' positions (x y z), "
     "in the file's length unit",
     "translation", "translation", "", [](DiffSettings& s) -> double& { return s.tolerances.translation; }, nullptr},
    {"angle-tolerance", 0, DiffOption::Tolerance, "DEG",
     "largest rotation difference that passes, in degrees: of the host's rotations and of the blocks' "
     "orientations (e0 e1 e2 e3)",
     "angleDegrees", "rotation", " deg", [](DiffSettings& s) -> double& { return s.tolerances.angleDegrees; },
     nullptr},
    {"modal-tolerance", 0, DiffOption::Tolerance, "T",
     "largest modal coordinate difference that passes: of the host's modes and of the blocks' q/N components",
     "modal", "modal", "", [](DiffSettings& s) -> double& { return s.tolerances.modal; }, nullptr},
    {"force-tolerance", 0, DiffOption::Tolerance, "T",
     "largest difference of a marker force component (fx fy fz) that passes", "force", "force", "",
     [](DiffSettings& s) -> double& { return s.tolerances.force; }, nullptr},
    {"moment-tolerance", 0, DiffOption::Tolerance, "T",
     "largest difference of a marker moment component (tx ty tz) that passes", "moment", "moment", "",
     [](DiffSettings& s) -> double& { return s.tolerances.moment; }, nullptr},
    {"value-tolerance", 0, DiffOption::Tolerance, "T",
     "largest difference of any other component that passes: of the blocks the reader passes over, and the "
     "components it has no field for",
     "value", "value", "", [](DiffSettings& s) -> double& { return s.tolerances.value; }, nullptr},
    {"relative", 0, DiffOption::Tolerance, "R",
     "also pass a difference of at most R times the larger magnitude of the two: the two lengths of "
     "translations and positions, the two angles from the reference step of rotations and orientations, "
     "elsewhere the two values; 0 for absolute tolerances only",
     "relative", "relative", "", [](DiffSettings& s) -> double& { return s.tolerances.relative; }, nullptr},
    {"time-tolerance", 0, DiffOption::TimeTolerance, "T",
     "pair each simulation of A with the nearest unpaired one of B within this time; 0 pairs equal times only",
     "time", "time", "", [](DiffSettings& s) -> double& { return s.timeTolerance; }, nullptr},
    {"common-times", 0, DiffOption::Flag, "",
     "compare only the simulations whose times pair, and count those left out of each file instead of "
     "reporting them as differences",
     "", "", "", nullptr, [](DiffSettings& s) -> bool& { return s.commonTimes; }},
    {"verbose", 'v', DiffOption::Flag, "",
     "also a line (a \"differences\" entry in JSON) per step, body or block member and measure beyond its "
     "tolerance, with both values",
     "", "", "", nullptr, [](DiffSettings& s) -> bool& { return s.verbose; }},
};

}  // namespace

// The span views a constant array that lasts as long as the program, so pointers to its rows stay
// valid.
std::span<const DiffOption> DiffOptions() { return kOptions; }

std::string KeywordOf(const DiffOption& option) {
    std::string keyword(option.name);
    for (char& c : keyword) {
        // Replaces each dash, not just the first, in a copy of the name.
        c = c == '-' ? '_' : c;
    }
    return keyword;
}

const DiffOption* FindDiffKeyword(std::string_view keyword) {
    for (const DiffOption& option : kOptions) {
        // The converted name is compared, so "time_tolerance" finds its row and "time-tolerance"
        // finds none.
        if (KeywordOf(option) == keyword) {
            return &option;
        }
    }
    return nullptr;
}

std::string CheckDiffValue(const DiffOption& option, double value, std::string_view asGiven) {
    // NaN would let every difference pass. At an infinite time tolerance every time would be as near to an
    // infinite time.
    const bool finite = option.kind == DiffOption::TimeTolerance;
    // NaN needs its own test because NaN < 0.0 is false. Infinity passes for a plain tolerance and
    // is refused only for the time tolerance; -0.0 passes as zero.
    if (std::isnan(value) || value < 0.0 || (finite && std::isinf(value))) {
        TextBuffer text;
        text.Shortest(value);
        // The given text wins over the number: NaN read from "abc" for a plain tolerance ends in
        // "a number of at least 0, not abc".
        return std::string(finite ? "a time tolerance is a finite number" : "a tolerance is a number") +
               " of at least 0, not " + std::string(asGiven.empty() ? text.View() : asGiven);
    }
    return {};
}

}  // namespace kvdtool
