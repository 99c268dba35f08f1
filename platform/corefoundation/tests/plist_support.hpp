// plist_support.hpp: small helpers shared by the property-list tests.
#pragma once

#include <CoreFoundation/CFRuntime.hpp>
#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include "testsupport/cf.h"

#include <string>
#include <string_view>
#include <vector>

namespace plisttest {

using ps::CFRef;
using testsupport::cfData;
using testsupport::cfString;
using testsupport::textOf;

// Copies exactly CFDataGetLength bytes, so embedded zero bytes are kept. A null data gives the
// marker "<null>", so a failed write shows up readably in a failed comparison.
inline std::string bytesOf(CFDataRef d) {
  if (!d) return "<null>";
  return std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(d)), static_cast<size_t>(CFDataGetLength(d)));
}

// Parses text; the error text (or "") goes to *error.
inline CFRef<CFPropertyListRef> parse(std::string_view text, CFOptionFlags option = kCFPropertyListImmutable,
                                      std::string *error = nullptr) {
  // CFPropertyListCreateFromXMLData sets err only on failure. *error is set to "" on success, so a
  // reused string never keeps an old message. The error string is released here once its text is
  // copied.
  CFStringRef err = nullptr;
  CFPropertyListRef p = CFPropertyListCreateFromXMLData(nullptr, cfData(text), option, &err);
  if (error) *error = err ? textOf(err) : "";
  if (err) CFRelease(err);
  return CFRef<CFPropertyListRef>(p);
}

// A tree the writer refuses gives "<null>", which never equals a real document, so comparisons
// simply fail.
inline std::string xmlOf(CFPropertyListRef p) {
  CFRef<CFDataRef> d(CFPropertyListCreateXMLData(nullptr, p));
  return d ? bytesOf(d) : "<null>";
}

// Built once on first use. These are the three lines the writer puts before the root object.
inline const std::string &header() {
  static const std::string h =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  return h;
}
// The body must end in its own newline to match the writer's output, which is why callers append
// "\n".
inline std::string wrap(const std::string &body) { return header() + body + "</plist>\n"; }

// The stored number type is fixed to 64-bit integer or 64-bit real, so the writer emits <integer>
// or <real> for these values.
inline CFRef<CFNumberRef> integer(int64_t v) { return CFRef<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberSInt64Type, &v)); }
inline CFRef<CFNumberRef> real(double v) { return CFRef<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberFloat64Type, &v)); }

// The CFType callbacks retain keys and values, so a temporary passed in stays alive inside the
// container.
inline CFRef<CFMutableDictionaryRef> dict() {
  return CFRef<CFMutableDictionaryRef>(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}
inline CFRef<CFMutableArrayRef> array() {
  return CFRef<CFMutableArrayRef>(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
}
inline void set(CFMutableDictionaryRef d, const char *key, CFTypeRef value) { CFDictionarySetValue(d, cfString(key), value); }

}  // namespace plisttest
