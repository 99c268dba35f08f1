// FrontProcess.hpp: where the front process is kept. Today a per-user record file; a desktop
// back end (the process of the focused window) replaces these two functions and nothing else
// (private to the library).
#pragma once

#include "CSInternal.hpp"

#include <optional>

namespace cs::front {

// The number last recorded, as written (the caller checks that it still runs); nullopt when
// there is no record, it cannot be read, is malformed, or its folder is refused.
std::optional<ProcessSerialNumber> recorded();

// Replaces the record atomically; noErr or the error of the folder or the write.
OSErr record(const ProcessSerialNumber &psn);

}  // namespace cs::front
