// kvd: the companion tool of the reader plug-in; dispatches to its subcommands.
#include <cctype>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kvd/Version.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/Completion.h"
#include "contents/Errors.h"
#include "tools/kvd/HelpFormat.h"
#include "tools/kvd/ManPage.h"
#include "contents/Names.h"
#include "tools/kvd/NumberArgument.h"
#include "contents/ReadFailure.h"
#include "tools/kvd/Output.h"

namespace kvdtool {
namespace {

// The subcommands, in the order kvd --help lists them.
constexpr AddCommand kCommands[] = {
    AddAnimate, AddSample, AddInfo, AddFrame, AddCheck, AddExport, AddDiff, AddPlot,
};

// The subcommand being run, for a failure it did not report itself; the callbacks run only after
// the command line was parsed, so there is one.
std::string CommandName(CLI::App& app) {
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    return chosen.empty() ? std::string("?") : chosen.front()->get_name();
}

// What kvd was asked for besides a subcommand's run: a help text or a generated document.
struct Request {
    bool help = false;
    std::string helpTopic;
    std::string manPage;     // where to write the man page
    std::string completion;  // where to write the bash completion
};

void Print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int WriteDocument(const std::string& path, const std::string& text) {
    Output out("");
    if (!out.Open(path)) {
        return kExitUsage;
    }
    out.Write(text);
    return out.Close() ? kExitOk : kExitUsage;
}

// Every usage error ends here: "kvd[ COMMAND]: MESSAGE; see 'kvd[ COMMAND] --help'", exit status 2.
int ReportUsage(std::string_view command, std::string message) {
    if (message.size() > 1 && std::isupper(static_cast<unsigned char>(message[0])) &&
        std::islower(static_cast<unsigned char>(message[1]))) {
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    }
    const std::string kvd = command.empty() ? "kvd" : "kvd " + std::string(command);
    ReportError(command, "", message + "; see '" + kvd + " --help'");
    return kExitUsage;
}

int ReportNotCommand(std::string_view word) {
    return ReportUsage("", "'" + TextOf(word) + "' is not a command");
}

bool IsCommand(const CLI::App& app, std::string_view word) {
    for (const CLI::App* command : app.get_subcommands({})) {
        if (command->get_name() == word) {
            return true;
        }
    }
    return false;
}

// The first word that is neither one of kvd's own options nor its value names the command.
const char* FirstWord(const CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word.empty() || word[0] != '-') {
            return argv[i];
        }
        const CLI::Option* option = app.get_option_no_throw(std::string(word));
        if (option != nullptr && !ValuePlaceholder(*option).empty()) {
            ++i;
        }
    }
    return nullptr;
}

// A parse error, attributed to the subcommand whose arguments it concerns.
int ReportParseError(const CLI::App& app, const CLI::ParseError& error) {
    std::string command;
    const bool kvdsOwn = dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !app.remaining(false).empty();
    if (!kvdsOwn && !app.get_subcommands().empty()) {
        command = app.get_subcommands().front()->get_name();
    }
    return ReportUsage(command, error.what());
}

void AddHelp(CLI::App& app, Request& request) {
    CLI::App* command = app.add_subcommand("help", "Show the help of kvd, or of one command");
    command->add_option("COMMAND", request.helpTopic, "the command to describe");
    SetFooter(*command, "", {{kExitOk}, {kExitUsage, "no such command"}});
    command->callback([&request] { request.help = true; });
}

int Answer(const CLI::App& app, const Request& request) {
    if (!request.manPage.empty()) {
        return WriteDocument(request.manPage, ManPage(app));
    }
    if (!request.completion.empty()) {
        return WriteDocument(request.completion, BashCompletion(app));
    }
    if (request.helpTopic.empty()) {
        Print(app.get_formatter()->make_help(&app, "kvd", CLI::AppFormatMode::Normal));
        return kExitOk;
    }
    if (!IsCommand(app, request.helpTopic)) {
        return ReportNotCommand(request.helpTopic);
    }
    Print(app.get_subcommand(request.helpTopic)->help("kvd"));
    return kExitOk;
}

int Run(int argc, char** argv) {
    InstallOutputSignals();
    CLI::App app{"kvd: inspect, check, export and animate Kvd result files", "kvd"};
    app.formatter(std::make_shared<HelpFormatter>());
    app.require_subcommand(0, 1);
    app.set_version_flag("-V,--version", std::string("kvd ") + kvd::kVersion,
                         "Print kvd's version and the commit it was built from, and exit");
    int exitStatus = kExitOk;
    for (const AddCommand add : kCommands) {
        add(app, exitStatus);
    }
    ReadWholeNumbersInDecimal(app);
    Request request;
    AddHelp(app, request);
    // Build steps make the man page and the shell completion from these definitions.
    app.add_option("--man-page", request.manPage, "write the man page to PATH")->group("");
    app.add_option("--bash-completion", request.completion, "write the bash completion to PATH")->group("");
    app.footer(ExitStatusText({{kExitOk}, {kExitFindings}, {kExitUsage}, {kExitUnreadable}}));

    if (const char* word = FirstWord(app, argc, argv); word != nullptr && !IsCommand(app, word)) {
        return ReportNotCommand(word);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {  // --help and --version
        return app.exit(done) == 0 ? kExitOk : kExitUsage;
    } catch (const CLI::ParseError& error) {
        return ReportParseError(app, error);
    } catch (const ReadFailure& failure) {
        // A read that found its file changed, or failed, ends any command the same way.
        ReportError(CommandName(app), failure.Path(), failure.what());
        return kExitUnreadable;
    } catch (const std::exception& error) {
        ReportError(CommandName(app), "", error.what());
        return kExitUnreadable;
    }
    if (request.help || !request.manPage.empty() || !request.completion.empty()) {
        return Answer(app, request);
    }
    if (app.get_subcommands().empty()) {
        return ReportUsage("", "a command is required");
    }
    return exitStatus;
}

}  // namespace
}  // namespace kvdtool

int main(int argc, char** argv) {
    try {
        return kvdtool::Run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kvd: %s\n", error.what());
    } catch (...) {
        std::fputs("kvd: unexpected failure\n", stderr);
    }
    return kvdtool::kExitUnreadable;
}
