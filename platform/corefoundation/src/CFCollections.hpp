// CFCollections.hpp: the callback plumbing shared by arrays and dictionaries (private).
#pragma once

#include "CFInternal.hpp"

#include <CoreFoundation/PSUtil.hpp>

#include <string>

namespace ps {

inline const void *retainValue(CFArrayRetainCallBack cb, const void *v) { return cb ? cb(nullptr, v) : v; }
inline void releaseValue(CFArrayReleaseCallBack cb, const void *v) {
  if (cb) cb(nullptr, v);
}
inline bool equalValues(CFArrayEqualCallBack cb, const void *a, const void *b) { return a == b || (cb && cb(a, b)); }

// Appends the description of a value (its own description, or the pointer) to out, for
// the property-list style descriptions of arrays and dictionaries.
void appendValueDescription(std::string &out, const void *value, CFArrayCopyDescriptionCallBack cb, int indent);

}  // namespace ps
