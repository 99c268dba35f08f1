// ProcessTable.hpp: the Process Manager's view of /proc, shared by the Process Manager,
// the front-process record and Launch Services (private to the library).
#pragma once

#include "CSInternal.hpp"

#include <sys/types.h>

#include <optional>
#include <string>

namespace cs::proc {

// What /proc/PID/stat says of a process that is one of the caller's processes.
struct Entry {
  pid_t pid = 0;
  pid_t parent = 0;
  UInt32 startTicks = 0;  // start time in clock ticks since boot, low 32 bits
};

// The process ID a number stands for, the fixed numbers resolved (kCurrentProcess: the caller,
// kSystemProcess: 1); nullopt for kNoProcess and a zero or out-of-range ID.
std::optional<pid_t> pidOf(const ProcessSerialNumber &psn);

// The process with this ID when it runs, is one of the caller's, and is neither a kernel
// thread nor a zombie; nullopt otherwise (also when its /proc entry vanished or is unreadable).
std::optional<Entry> lookUp(pid_t pid);

// The running process a number names (its start time checked); nullopt when none.
std::optional<Entry> lookUp(const ProcessSerialNumber &psn);

inline ProcessSerialNumber numberOf(const Entry &e) { return ProcessSerialNumber{e.startTicks, UInt32(e.pid)}; }

// The first of the caller's processes after the process ID, in ascending order; nullopt when
// there is none.
std::optional<Entry> next(pid_t after);

// The canonical path of what the process was started from (see GetProcessBundleLocation);
// procNotFound or fnfErr.
OSErr bundleLocation(const Entry &e, std::string *out);

// The first of the caller's processes started from the item at this canonical path.
std::optional<Entry> findByLocation(const std::string &location);

}  // namespace cs::proc
