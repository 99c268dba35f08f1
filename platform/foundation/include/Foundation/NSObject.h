// NSObject.h: the root class and the selector runtime (defined in Core Foundation's runtime).
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.hpp>

// Conventions of the C++ face of Foundation:
// - a method is named by its selector with every ':' replaced by '_';
// - class-side methods are static members; `[[X alloc] initWith...]` is the static
//   `X::initWith...(...)`, which returns a +1 (owned) object, while `+xWith...`
//   constructors return autoreleased objects;
// - methods raise NSException where Foundation raises.
