// What arms the seam in another program, and what its log says: the part of the seam a test program
// uses without taking over its own reads.
#include <fstream>

#include "tests/changeseam/ChangeSeam.h"

namespace changeseam {

Change ChangeNamed(std::string_view name) {
    if (name == "rewrite") {
        return Change::Rewrite;
    }
    if (name == "rewrite-keeping-time") {
        return Change::RewriteKeepingTime;
    }
    if (name == "replace") {
        return Change::Replace;
    }
    if (name == "fail-read") {
        return Change::FailRead;
    }
    return Change::Truncate;
}

const char* NameOf(Change change) {
    switch (change) {
        case Change::Rewrite:
            return "rewrite";
        case Change::RewriteKeepingTime:
            return "rewrite-keeping-time";
        case Change::Replace:
            return "replace";
        case Change::FailRead:
            return "fail-read";
        case Change::Truncate:
            break;
    }
    return "truncate";
}

std::vector<std::string> Environment(const Plan& plan) {
    return {"KVD_SEAM_FILE=" + plan.path,         "KVD_SEAM_AT=" + std::to_string(plan.at),
            std::string("KVD_SEAM_CHANGE=") + NameOf(plan.change), "KVD_SEAM_SIZE=" + std::to_string(plan.size),
            "KVD_SEAM_SOURCE=" + plan.source,     "KVD_SEAM_LOG=" + plan.log};
}

std::vector<LoggedRead> ReadLog(const std::string& path) {
    std::vector<LoggedRead> reads;
    std::ifstream in(path);
    for (LoggedRead read; in >> read.offset >> read.size;) {
        reads.push_back(read);
    }
    return reads;
}

}  // namespace changeseam
