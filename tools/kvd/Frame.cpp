// kvd frame: the decoded values of one index entry, asked by step or by time (its document is
// contents/FrameDocument.h).
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "contents/Errors.h"
#include "contents/FrameDocument.h"
#include "contents/HostValues.h"
#include "contents/Printer.h"
#include "contents/StepAtTime.h"
#include "file/KvdFile.h"
#include "tools/kvd/BodyChoice.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/NumberArgument.h"
#include "tools/kvd/Output.h"

namespace kvdtool {
namespace {

// Registers the frame subcommand and prints one decoded index entry as text or JSON. AddFrame
// binds the command line to a FrameOptions, and its callback runs RunFrame once parsing is done.
// RunFrame opens the file, turns the step text or the time into an index entry, checks the asked
// bodies and fetches the frame; only then does it open the output and call Report. Report and its
// helpers are templates over the printer, so one walk through the frame serves both forms, with
// labels marked for JSON, for text or for both.
struct FrameOptions {
    std::string path;
    std::string stepText;  // as given, so a step no index has is reported as such
    std::string timeText;  // as given, for the message when no step has the time
    bool nearest = false;
    BodyChoice bodies;
    bool json = false;
};

// The index entry of a step, given as the plain decimal text of a whole number; past any index (the largest
// value) when it is negative.
std::uint64_t EntryOf(const std::string& text) {
    std::uint64_t entry = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), entry);
    return error != std::errc() || end != text.data() + text.size() ? std::numeric_limits<std::uint64_t>::max() : entry;
}

int RunFrame(const FrameOptions& options) {
    kvd::KvdFile file(options.path, false);
    if (!ReadableOrReported("frame", file)) {
        return kExitUnreadable;
    }
    FrameShown shown;
    if (!options.timeText.empty()) {
        const StepAtTime found = FindStepAtTime(file, *TimeOf(options.timeText), options.nearest);
        if (!found.entry) {
            ReportError("frame", options.path,
                        NoStepAtTime(file, options.timeText, found, "--nearest takes the closest"));
            return kExitUsage;
        }
        shown.step = *found.entry;
    } else {
        shown.step = EntryOf(options.stepText);
    }
    const std::string missing = MissingBody(BodyIds(file), options.bodies);
    if (!missing.empty()) {
        ReportError("frame", options.path, missing);
        return kExitUsage;
    }
    if (options.bodies.Limited()) {
        shown.wants = [&options](bool flexible, std::int32_t id) { return options.bodies.Wants(flexible, id); };
    }
    std::vector<std::vector<float>> passed;
    const kvd::FrameRecord* frame = ReadFrame(file, shown, passed);
    if (frame == nullptr) {
        ReportError("frame", options.path,
                    "has no index entry " + options.stepText + "; its index has " +
                        std::to_string(file.timeSteps.size()) + " entries");
        return kExitUsage;
    }
    Output out("frame");
    if (!out.Open("", {options.path})) {
        return kExitUsage;
    }
    Print(
        options.json, [&out](std::string_view text) { out.Write(text); },
        [&](auto& printer) { WriteFrame(printer, options.path, file, *frame, shown, passed); });
    return out.Close() ? kExitOk : kExitUsage;
}

}  // namespace

void AddFrame(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<FrameOptions>();
    CLI::App* command = app.add_subcommand(
        "frame",
        "Show the decoded values of one time step, asked by step or by time: every block's members as the "
        "frame reader decodes them (the file's absolute positions and Euler parameters; kvd export gives the "
        "host's motion against the reference step), the blocks it passes over with the values the file stores, "
        "and the marker forces and moments");
    command->add_option("FILE", options->path, "the Kvd result file")->required();
    // Kept as text, so that a step no index has is reported as asked; a whole number all the same.
    CLI::Option* step =
        command->add_option("--step", options->stepText, "index entry to show, 0 being the reference step")
            ->type_name("INT");
    CLI::Option* time =
        command
            ->add_option("--time", options->timeText,
                         "show the step whose time is T rounded to the nearest float, exactly (-0 equals 0; "
                         "of equal times the lowest step, the reference step included)")
            ->check(TimeArgument())
            ->excludes(step);
    command->add_flag("--nearest", options->nearest, "with --time, the closest step when none has the time")
        ->needs(time);
    AddBodyOptions(*command, options->bodies,
                   "only this rigid part or flexible body and the block that holds it; repeatable");
    command->add_flag("--json", options->json, "write one JSON document named after the frame record's fields");
    SetFooter(*command, "",
              {{kExitOk, "shown"},
               {kExitUsage, "a bad argument, no such index entry, no step at the time, or no such body"},
               {kExitUnreadable}});
    command->callback([options, step, time, &exitStatus] {
        if (step->count() == 0 && time->count() == 0) {
            throw CLI::RequiredError("--step or --time");
        }
        exitStatus = RunFrame(*options);
    });
}

}  // namespace kvdtool
