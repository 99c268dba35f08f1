// LockHolder.hpp: who holds the registry's lock, for messages when a change gave up waiting.
#pragma once

#include <string>
#include <vector>

namespace mcareg {

// True when another process holds a lock on the file at path now (the file is opened without
// following a link and without blocking; a missing file is not held).
bool lockIsHeld(const std::string &path);

// How long a writer waits for the registry's lock, as ProductLedger reads it:
// $PLATFORM_REGISTRY_LOCK_TIMEOUT seconds, else 30.
double registryLockTimeout();

// A user's name, "ID 1234" when the user has no entry, "an unknown user" for a negative ID.
std::string userName(long uid);

// The processes holding a lock on the file at path, as "process 123 (name) of user alice",
// from /proc/locks; empty when none can be named.
std::vector<std::string> lockHolders(const std::string &path);

}  // namespace mcareg
