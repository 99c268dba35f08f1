// MacMemoryInternal.hpp: what the Resource Manager and the Apple event descriptors need to
// know about Memory Manager handles (private to the library).
#pragma once

#include <CoreServices/MacMemory.h>

namespace cs::memory {

// True for a live handle made by NewHandle and its relatives.
bool isHandle(Handle h);
// The resource bit of a handle's state (HGetState's kHandleIsResourceMask), which the
// Resource Manager sets on the handles it owns.
bool isResource(Handle h);
void setResource(Handle h, bool on);

}  // namespace cs::memory
