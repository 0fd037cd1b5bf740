// kvd diff: two results compared, the host's motion and every block's values, simulation by simulation,
// with a tolerance per quantity, a report written through the one printer and an exit status for scripts.
#include <memory>
#include <string>
#include <string_view>

#include "contents/DiffDocument.h"
#include "contents/DiffOptions.h"
#include "contents/DiffReport.h"
#include "contents/Errors.h"
#include "contents/IndexWarning.h"
#include "contents/Printer.h"
#include "file/KvdFile.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/NumberArgument.h"
#include "tools/kvd/Output.h"
#include "tools/kvd/Progress.h"

namespace kvdtool {
namespace {

// Compares two result files and answers with a report, or with the exit status alone when quiet.
// AddDiff binds the arguments to one shared DiffCommand, taking the tolerance options and most
// switches from the DiffOptions table, so that their values land in `settings`. RunDiff opens both
// files, warns of short indexes, and then either calls Compare directly or lets Report run the
// comparison while it writes. Both ways end in a Within() answer, which picks between kExitOk and
// kExitFindings.
struct DiffCommand {
    std::string a;
    std::string b;
    DiffSettings settings;
    bool json = false;
    bool quiet = false;
};

// The report, and whether everything was within tolerance.
bool Report(Output& out, const DiffCommand& command, kvd::KvdFile& a, kvd::KvdFile& b, const CompareOptions& walk) {
    // Print takes the writing as a callback, so the verdict comes out through this captured
    // variable. The callback is generic because the printer it receives depends on the chosen
    // format.
    bool within = false;
    Print(
        command.json, [&out](std::string_view piece) { out.Write(piece); },
        [&](auto& p) { within = WriteDiff(p, a, b, command.a, command.b, command.settings, walk).Within(); });
    return within;
}

int RunDiff(const DiffCommand& command) {
    kvd::OpenReport reportA;
    kvd::OpenReport reportB;
    kvd::KvdFile a(command.a, false, &reportA);
    kvd::KvdFile b(command.b, false, &reportB);
    // Both files are tested before either result is looked at; joined in one condition, an
    // unreadable A would keep B's error from being reported.
    const bool readableA = ReadableOrReported("diff", a);
    const bool readableB = ReadableOrReported("diff", b);
    if (!readableA || !readableB) {
        return kExitUnreadable;
    }
    WarnIfIndexShort("diff", a, reportA);
    WarnIfIndexShort("diff", b, reportB);
    // A file that changed while it was read ends the comparison with a ReadFailure, which Main.cpp reports.
    CompareOptions walk;
    // Quiet needs the verdict alone, so the walk may end at the first difference, and neither the
    // progress display nor the output is set up. Errors and index warnings have already been given
    // above.
    if (command.quiet) {
        walk.stopAtFirstDifference = true;
        return Compare(a, b, command.settings, walk).Within() ? kExitOk : kExitFindings;
    }
    Progress progress("kvd diff", 0, "");
    walk.progress = progress.Callback();
    Output out("diff");
    if (!out.Open("", {command.a, command.b})) {
        return kExitUsage;
    }
    const bool within = Report(out, command, a, b, walk);
    progress.Finish();
    // Close comes before the verdict is used: when the report could not be completed, the status
    // is kExitUsage whether or not the files matched.
    if (!out.Close()) {
        return kExitUsage;
    }
    return within ? kExitOk : kExitFindings;
}

// A number as kvd's other real-number options read one, then the table's rule, the one Python's diff()
// keywords are checked with too, so both refuse the same values with the same words.
CLI::Validator ValueCheck(const DiffOption& option) {
    // The check runs while the command line is parsed, after AddDiff has returned, and it holds
    // the option by reference; the table entry has to live at least that long. An empty string
    // means the value is accepted.
    return CLI::Validator(
        [&option](std::string& text) -> std::string {
            double value = 0.0;
            std::string refusal = ReadReal(text, value);
            // The table's rule sees a value only after ReadReal has accepted the text; otherwise
            // ReadReal's own words are returned and the 0.0 placeholder is not judged.
            return refusal.empty() ? CheckDiffValue(option, value, text) : refusal;
        },
        option.kind == DiffOption::TimeTolerance ? "TIME>=0" : std::string(option.valueName) + ">=0");
}

}  // namespace

void AddDiff(CLI::App& app, int& exitStatus) {
    // Shared with the callback, because CLI11 writes into these fields and runs the callback after
    // this function has returned.
    auto command = std::make_shared<DiffCommand>();
    CLI::App* diff = app.add_subcommand(
        "diff",
        "Compare two results: per simulation (paired by time) the host's motion of each body (matched by kind "
        "and id), and every block's values (matched by block name, member id and component name), against a "
        "tolerance per quantity");
    diff->add_option("A", command->a, "the first Kvd result file")->required();
    diff->add_option("B", command->b, "the second Kvd result file")->required();
    // Picked out of the table by name in the loop below, and still null afterwards if the table
    // has no such flag, hence the test before it is used.
    CLI::Option* verbose = nullptr;
    for (const DiffOption& option : DiffOptions()) {
        std::string names;
        // Builds the form CLI11 expects: a short name 'v' with the name "verbose" gives
        // "-v,--verbose", and a short name of 0 leaves just "--verbose".
        if (option.shortName != 0) {
            names += '-';
            names += option.shortName;
            names += ',';
        }
        names += "--";
        names += option.name;
        // A flag takes no value, so it skips the value check and the default text that the numeric
        // options get. In both cases the table supplies the field of `settings` that CLI11 fills
        // in.
        if (option.kind == DiffOption::Flag) {
            CLI::Option* flag = diff->add_flag(names, option.flag(command->settings), std::string(option.help));
            if (option.name == "verbose") {
                verbose = flag;
            }
            continue;
        }
        // The default shown in the help is read from `settings` at this moment, so it is whatever
        // DiffSettings starts with and needs no second copy in the help text.
        diff->add_option(names, option.number(command->settings), std::string(option.help))
            ->check(ValueCheck(option))
            ->option_text(std::string(option.valueName))
            ->capture_default_str();
    }
    CLI::Option* json = diff->add_flag("--json", command->json, "write one JSON document");
    CLI::Option* quiet = diff->add_flag("-q,--quiet", command->quiet,
                                        "write nothing, stop at the first difference and only give the exit status");
    // Quiet returns before any output is opened, so --json or --verbose beside it would have no
    // effect; the parser refuses the combination instead.
    quiet->excludes(json);
    if (verbose != nullptr) {
        quiet->excludes(verbose);
    }
    SetFooter(*diff,
              "Host motion: translation is the length of the difference vector, in the file's length unit; rotation "
              "the angle of the rotation taking one to the other, in degrees; modal the difference per mode number "
              "both have. Blocks: every step compared, the reference steps against each other too; a decoded "
              "block's member by its position (x y z, the length of the difference) and orientation (e0 e1 e2 e3, "
              "the angle between them), and every other component by its value: modal coordinates, the marker "
              "forces and moments, and the values of the blocks the reader passes over. A block, member or "
              "component found in one file only, or a block of another type code, is a layout difference. A "
              "difference passes when it is at most max(T, R * max(|a|, |b|)), T its quantity's tolerance and R "
              "that of --relative. NaN equals NaN; NaN against a number is an infinite difference. With "
              "--common-times only the simulations whose times pair are compared, and the others counted. "
              "With --time-tolerance T, A's simulations are taken in ascending time, each paired with the nearest "
              "unpaired simulation of B at most T away (of equally near ones the earlier, of equal times the first "
              "in the file), one to one; a NaN time pairs with nothing. The per-body times of the report are A's; "
              "a times line gives the largest time difference of the pairs. "
              "-v lines: 'step S (simulation I, time T): KIND ID QUANTITY A VALUES B VALUES difference D' for the "
              "host, 'step S (...): block \"NAME\" member ID COMPONENT A VALUE B VALUE difference D' for a block, "
              "with B's step after A's where it or its time is not the same; QUANTITY is translation (x y z), "
              "rotation (z-x-z angles in radians, the difference in degrees) or mode N, COMPONENT the component's "
              "name, or position or orientation. Errors, and the warning for a file whose index ended early, "
              "still go to standard error with -q.",
              {{kExitOk, "everything matched within tolerance"},
               {kExitFindings, "anything differs (values or structure)"},
               {kExitUsage},
               {kExitUnreadable, "either file is not readable as a Kvd file, or changed while it was read"}});
    diff->callback([command, &exitStatus] { exitStatus = RunDiff(*command); });
}

}  // namespace kvdtool
