// What the output-target tests share: a command's FILE and OUT words put in, and whether a folder holds
// one of kvd's temporary files.
#pragma once

#include <string>
#include <vector>

#include "tests/fixture/NonRegularFiles.h"

namespace examinetest {

inline std::vector<std::string> With(std::vector<std::string> arguments, const std::string& file,
                                     const std::string& out) {
    for (std::string& word : arguments) {
        word = word == "FILE" ? file : word == "OUT" ? out : word;
    }
    return arguments;
}

inline bool HasTemporaryFile(const kvdfixture::NonRegularFiles& folder) {
    for (const std::string& name : folder.Names()) {
        if (name.find(".kvd-") != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace examinetest
