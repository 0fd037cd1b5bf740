// The one table of a comparison's options: kvd diff makes its command-line options from it and the Python
// module its diff() keywords (the long option with "_" for "-"), so neither has an option the other lacks;
// the report lists the tolerances from it too. How a front end shows the report (kvd's --json and -q) is
// the front end's own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "contents/DiffCompare.h"

namespace kvdtool {

// What a comparison is asked.
struct DiffSettings {
    DiffTolerances tolerances;
    double timeTolerance = 0.0;  // see SimulationMerge
    // Only the simulations whose times pair are compared: the others are counted, and are no difference.
    bool commonTimes = false;
    bool verbose = false;  // every measure beyond its tolerance, step by step
};

struct DiffOption {
    enum Kind : std::uint8_t {
        Tolerance,      // a number of at least 0; inf ignores its measure
        TimeTolerance,  // a finite number of at least 0
        Flag,
    };
    std::string_view name;       // the long option without its dashes: "time-tolerance"
    char shortName;              // or 0
    Kind kind;
    std::string_view valueName;  // what the help calls its value
    std::string_view help;
    std::string_view reportKey;    // the key of the report's "tolerances" object, or empty
    std::string_view reportLabel;  // and its label in the text's summary line
    std::string_view reportUnit;
    double& (*number)(DiffSettings&);
    bool& (*flag)(DiffSettings&);
};

// The options in the order help lists them.
std::span<const DiffOption> DiffOptions();

// The Python keyword of an option: its long name with "_" for "-".
std::string KeywordOf(const DiffOption& option);
// The option of a keyword, or null.
const DiffOption* FindDiffKeyword(std::string_view keyword);
// Why a number is no value of the option, or empty when it is one; the message shows asGiven when given
// (the text the number was read from, NaN when it is none), else the number.
std::string CheckDiffValue(const DiffOption& option, double value, std::string_view asGiven = {});

}  // namespace kvdtool
