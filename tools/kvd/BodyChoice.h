// The bodies a command limits itself to: --body ID, repeatable, and --kind rigid|flexible for an id that a
// rigid part and a flexible body share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "contents/HostValues.h"

namespace kvdtool {

struct BodyChoice {
    std::vector<std::int32_t> ids;  // empty: every body
    std::string kind;               // "rigid", "flexible", or empty for both

    bool Limited() const { return !ids.empty(); }
    // Whether the body is one asked for; without --body every body is.
    bool Wants(bool flexible, std::int32_t id) const;
    bool Wants(const BodyId& body) const { return Wants(body.flexible, body.id); }
};

// Adds --body (described by bodyHelp) and --kind, which needs --body, to the command; returns --body.
CLI::Option* AddBodyOptions(CLI::App& command, BodyChoice& choice, const std::string& bodyHelp);

// Why the choice cannot be met in a file with these bodies: the first asked id that has no body of the asked
// kind, as "has no rigid part 7"; empty when every asked id has one.
std::string MissingBody(const std::vector<BodyId>& bodies, const BodyChoice& choice);

}  // namespace kvdtool
