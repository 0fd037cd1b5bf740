// The boundary to the host: no exception leaves the plug-in through a call the host makes.
#pragma once

#include <utility>

namespace kvd {

// The answer of work(), or fallback when it throws. The reader raises nothing of its own, so what
// is caught is the standard library's (memory exhausted, a length it cannot hold) or the
// framework's; the objects the work made are released on the way out, so nothing is left behind.
template <typename Answer, typename Work>
Answer Contained(Answer fallback, Work&& work) noexcept {
    try {
        return std::forward<Work>(work)();
    } catch (...) {
        return fallback;
    }
}

}  // namespace kvd
