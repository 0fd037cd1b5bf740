// The bodies a command limits itself to.
#include "tools/kvd/BodyChoice.h"

#include <algorithm>

namespace kvdtool {

// Decides whether a body is among those a command was asked for, and names the first asked id that
// no body satisfies; MissingBody tests bodies through Wants, so selection and complaint follow one
// rule.
bool BodyChoice::Wants(bool flexible, std::int32_t id) const {
    if (ids.empty()) {
        return true;
    }
    // With kind "rigid" the inner comparison gives false, which equals flexible only for a rigid
    // part.
    const bool kindAsked = kind.empty() || (kind == "flexible") == flexible;
    return kindAsked && std::find(ids.begin(), ids.end(), id) != ids.end();
}

CLI::Option* AddBodyOptions(CLI::App& command, BodyChoice& choice, const std::string& bodyHelp) {
    CLI::Option* body = command.add_option("--body", choice.ids, bodyHelp)->option_text("ID");
    command.add_option("--kind", choice.kind, "rigid or flexible, when a rigid part and a flexible body share the id")
        ->check(CLI::IsMember({"rigid", "flexible"}))
        ->needs(body);
    return body;
}

std::string MissingBody(const std::vector<BodyId>& bodies, const BodyChoice& choice) {
    for (const std::int32_t id : choice.ids) {
        // Both tests are needed: Wants alone would let a body with another asked id stand in for
        // this one.
        const bool found = std::any_of(bodies.begin(), bodies.end(), [&](const BodyId& body) {
            return body.id == id && choice.Wants(body);
        });
        if (!found) {
            const char* what = choice.kind.empty()       ? "rigid part or flexible body"
                               : choice.kind == "rigid" ? "rigid part"
                                                        : "flexible body";
            return std::string("has no ") + what + " " + std::to_string(id);
        }
    }
    return {};
}

}  // namespace kvdtool
