// plist_support.hpp: small helpers shared by the property-list tests.
#pragma once

#include <CoreFoundation/CFRuntime.hpp>
#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace plisttest {

using ps::CFRef;

inline CFRef<CFDataRef> dataOf(std::string_view bytes) {
  return CFRef<CFDataRef>(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()),
                                       static_cast<CFIndex>(bytes.size())));
}

inline std::string bytesOf(CFDataRef d) {
  if (!d) return "<null>";
  return std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(d)), static_cast<size_t>(CFDataGetLength(d)));
}

inline std::string utf8(CFStringRef s) {
  if (!s) return "<null>";
  std::vector<char> buf(static_cast<size_t>(CFStringGetLength(s)) * 4 + 1);
  if (!CFStringGetCString(s, buf.data(), static_cast<CFIndex>(buf.size()), kCFStringEncodingUTF8)) return "<unconvertible>";
  return buf.data();
}

inline CFRef<CFStringRef> str(const char *utf8Text) {
  return CFRef<CFStringRef>(CFStringCreateWithCString(nullptr, utf8Text, kCFStringEncodingUTF8));
}

// Parses text; the error text (or "") goes to *error.
inline CFRef<CFPropertyListRef> parse(std::string_view text, CFOptionFlags option = kCFPropertyListImmutable,
                                      std::string *error = nullptr) {
  CFStringRef err = nullptr;
  CFPropertyListRef p = CFPropertyListCreateFromXMLData(nullptr, dataOf(text), option, &err);
  if (error) *error = err ? utf8(err) : "";
  if (err) CFRelease(err);
  return CFRef<CFPropertyListRef>(p);
}

inline std::string xmlOf(CFPropertyListRef p) {
  CFRef<CFDataRef> d(CFPropertyListCreateXMLData(nullptr, p));
  return d ? bytesOf(d) : "<null>";
}

inline const std::string &header() {
  static const std::string h =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  return h;
}
inline std::string wrap(const std::string &body) { return header() + body + "</plist>\n"; }

inline CFRef<CFNumberRef> integer(int64_t v) { return CFRef<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberSInt64Type, &v)); }
inline CFRef<CFNumberRef> real(double v) { return CFRef<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberFloat64Type, &v)); }

inline CFRef<CFMutableDictionaryRef> dict() {
  return CFRef<CFMutableDictionaryRef>(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}
inline CFRef<CFMutableArrayRef> array() {
  return CFRef<CFMutableArrayRef>(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
}
inline void set(CFMutableDictionaryRef d, const char *key, CFTypeRef value) { CFDictionarySetValue(d, str(key), value); }

}  // namespace plisttest
