// The bash completion of kvd, from the same definitions as --help.
#include "tools/kvd/Completion.h"

#include <sstream>

#include "tools/kvd/HelpFormat.h"

namespace kvdtool {
namespace {

// Generates a bash function from the parser's own definitions, so the completion follows the
// options as they change. BashCompletion writes the frame: it finds the subcommand already typed
// and, at the end, picks the replies. In between, WriteCommand adds a case branch per subcommand
// that sets two shell variables, options and words, which that last part reads.
std::string Words(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// Every name of the options, and the options that take a value with the words they accept (empty
// for any value: file names are offered).
void WriteCommand(std::ostringstream& script, const CLI::App& command) {
    std::vector<std::string> names;
    std::ostringstream values;
    for (const CLI::Option* option : ShownOptions(command)) {
        if (option->get_positional()) {
            continue;
        }
        std::vector<std::string> own = option->get_snames();
        // The parser keeps names without their dashes; they are put back here because the shell
        // compares whole words such as -v or --json.
        for (std::string& name : own) {
            name.insert(0, "-");
        }
        for (const std::string& name : option->get_lnames()) {
            own.push_back("--" + name);
        }
        names.insert(names.end(), own.begin(), own.end());
        // Flags have type size 0: nothing follows them, so they get no branch and the word after
        // them completes as usual.
        if (option->get_type_size() != 0) {
            for (const std::string& name : own) {
                values << "        " << name << ") words=\"" << Words(OptionChoices(*option)) << "\";;\n";
            }
        }
    }
    // The default branch sets words to __none__, which tells "the previous word takes no value"
    // apart from an empty words, "takes a value of any kind".
    script << "    " << command.get_name() << ")\n"
           << "      options=\"" << Words(names) << "\"\n"
           << "      case $previous in\n"
           << values.str() << "        *) words=__none__;;\n"
           << "      esac;;\n";
}

}  // namespace

std::string BashCompletion(const CLI::App& app) {
    std::vector<std::string> commands;
    // The empty filter selects all defined subcommands; called without an argument,
    // get_subcommands would give the ones parsed on this command line.
    for (const CLI::App* command : app.get_subcommands({})) {
        commands.push_back(command->get_name());
    }
    std::ostringstream script;
    script << "# bash completion of kvd, written by kvd --bash-completion\n"
           << "_kvd() {\n"
           << "  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}\n"
           << "  local command= options= words= i\n"
           << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
           << "    [[ ${COMP_WORDS[i]} == -* ]] || { command=${COMP_WORDS[i]}; break; }\n"
           << "  done\n"
           << "  case $command in\n"
           << "    '')\n"
           << "      COMPREPLY=($(compgen -W \"" << Words(commands) << " -h --help -V --version\" -- \"$current\"))\n"
           << "      return;;\n"
           << "    help)\n"
           << "      COMPREPLY=($(compgen -W \"" << Words(commands) << "\" -- \"$current\"))\n"
           << "      return;;\n";
    for (const CLI::App* command : app.get_subcommands({})) {
        // help has its own branch above, which offers the subcommand names instead of options.
        if (command->get_name() != "help") {
            WriteCommand(script, *command);
        }
    }
    // A value's accepted words come first, then options if the current word starts with a dash,
    // then file names. An unknown subcommand matches no branch, leaves words empty and so gets
    // file names.
    script << "  esac\n"
           << "  if [[ $words != __none__ ]]; then\n"
           << "    [[ -n $words ]] && COMPREPLY=($(compgen -W \"$words\" -- \"$current\")) || "
              "COMPREPLY=($(compgen -f -- \"$current\"))\n"
           << "  elif [[ $current == -* ]]; then\n"
           << "    COMPREPLY=($(compgen -W \"$options\" -- \"$current\"))\n"
           << "  else\n"
           << "    COMPREPLY=($(compgen -f -- \"$current\"))\n"
           << "  fi\n"
           << "}\n"
           << "complete -o filenames -o bashdefault -F _kvd kvd\n";
    return script.str();
}

}  // namespace kvdtool
