// Per-thread attach and detach notifications of the platform's module loader.
#pragma once

namespace kvd {

// Asks the platform not to call the module when threads start or end. The ELF loader of this
// platform has no such notifications, so there is nothing to switch off.
inline void DisableThreadNotifications() {}

}  // namespace kvd
