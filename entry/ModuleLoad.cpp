// What the module does when the platform loads it.
#include "entry/ThreadNotifications.h"

namespace {

// The pool-name table is a constant, in place as soon as the module is loaded; only the
// platform's per-thread notifications need switching off here.
[[maybe_unused]] const bool threadNotificationsOff = (kvd::DisableThreadNotifications(), true);

}  // namespace
